/*
 * Makes copies and pickles of a tracked client come out tracked too. track_copies stores a
 * TrackedReduce under __reduce_ex__ in the client's instance dict, linked to any earlier
 * TrackedReduce found there, so the entries form a chain from the newest map to the oldest.
 * Calling a TrackedReduce runs the class's own reduction, swaps its make function for a Retrack
 * and cleans its state. Calling the Retrack makes the instance and tracks it into each map in the
 * chain, oldest first.
 */
#include "bindings/integrations/shared/tracked_copies.h"

#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/python/python_calls.h"

#include <vector>

namespace lumivore::bindings {
namespace {

struct ReduceFields {
  PyRef coverage;
  PyRef client;
  PyRef previous;  // the TrackedReduce of a map the client was tracked into before, if any
  const TrackingKind* kind = nullptr;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(client);
    f(previous);
  }
};
using ReduceObject = Instance<ReduceFields>;

// A Retrack stands in for `make`, what makes the new instance in the client's own reduction, and works
// for the TrackedReduce that made it, whose chain gives the maps.
struct RetrackFields : StandInFields {
  PyObject* reduce() const { return coverage.get(); }
  PyObject* make() const { return wrapped.get(); }
};
using RetrackObject = Instance<RetrackFields>;

extern LazyType tracked_reduce_class;
extern LazyType retrack_class;

// __reduce_ex__(protocol): the class's reduction of the client, its state cleaned, made through a
// Retrack.
PyObject* call_tracked_reduce(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    ReduceObject& reduce = *ReduceObject::from(self);
    PyRef client;
    {
      SharedCall call(reduce.borrow);
      require_live(reduce.fields);
      client = PyRef::borrow(reduce.fields.client.get());
    }
    // The method is looked up on the type, not the instance, so this TrackedReduce is bypassed and
    // the class's reduction runs with the client as self.
    PyRef reducer =
        python_result(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(client.get())), "__reduce_ex__"));
    // The arguments are rebuilt as (client, *args): for example, (protocol,) becomes (client,
    // protocol).
    PyRef call_args = PyRef::steal_checked(PyTuple_New(PyTuple_GET_SIZE(args) + 1));
    PyTuple_SET_ITEM(call_args.get(), 0, Py_NewRef(client.get()));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
      PyTuple_SET_ITEM(call_args.get(), i + 1, Py_NewRef(PyTuple_GET_ITEM(args, i)));
    }
    PyRef reduced = python_result(PyObject_Call(reducer.get(), call_args.get(), kwargs));
    // A result that is not a tuple of at least two items, such as a global's name, is returned
    // unchanged. Only (make, args, ...) reductions are rewritten.
    if (!PyTuple_Check(reduced.get()) || PyTuple_GET_SIZE(reduced.get()) < 2) return reduced.release();
    PyRef parts = python_result(PySequence_List(reduced.get()));
    PyRef retrack = make_instance(retrack_class,
                                  RetrackFields{{PyRef::borrow(self), PyRef::borrow(PyList_GET_ITEM(parts.get(), 0))}});
    check_status(PyList_SetItem(parts.get(), 0, retrack.release()));
    // The state is the optional third item, so a two-item reduction has nothing to clean.
    if (PyList_GET_SIZE(parts.get()) > 2) {
      PyRef state = reduce.fields.kind->clean_state(PyList_GET_ITEM(parts.get(), 2));
      check_status(PyList_SetItem(parts.get(), 2, state.release()));
    }
    return python_result(PyList_AsTuple(parts.get())).release();
  });
}

// Retrack(*args): the new instance, tracked into the maps of the original, oldest first.
PyObject* call_retrack(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    RetrackObject& retrack = *RetrackObject::from(self);
    PyRef make;
    PyRef reduce;
    {
      SharedCall call(retrack.borrow);
      make = PyRef::borrow(retrack.fields.make());
      reduce = PyRef::borrow(retrack.fields.reduce());
    }
    PyRef client = python_result(PyObject_Call(make.get(), args, kwargs));
    std::vector<PyRef> chain;
    // The walk follows the previous links from the newest entry. With maps A and then B, the chain
    // is [B, A], and the reverse loop tracks into A and then B.
    for (PyObject* at = reduce.get(); at != nullptr; at = ReduceObject::from(at)->fields.previous.get()) {
      chain.push_back(PyRef::borrow(at));
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const ReduceFields& fields = ReduceObject::from(it->get())->fields;
      require_live(fields);
      fields.kind->track(client.get(), fields.coverage.get());
    }
    return client.release();
  });
}

// A pickled Retrack is what it stands in for: the maps stay in this process, the copy loads untracked.
PyObject* retrack_reduce(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    RetrackObject& retrack = *RetrackObject::from(self);
    PyRef make = PyRef::borrow(retrack.fields.make());
    PyRef builtins = import_module("builtins");
    PyRef getattr = python_result(PyObject_GetAttrString(builtins.get(), "getattr"));
    // On load, this gives make's bound __call__, which makes instances as make does, without any
    // tracking.
    return python_result(Py_BuildValue("(O(Os))", getattr.get(), make.get(), "__call__")).release();
  });
}

PyMethodDef retrack_methods[] = {
    {"__reduce__", &retrack_reduce, METH_NOARGS, "__reduce__($self, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

IntegrationClassSpec<ReduceFields> tracked_reduce_spec(
    "builtins.TrackedReduce", "The `__reduce_ex__` of a tracked test client: copies are tracked too.",
    Py_TPFLAGS_DISALLOW_INSTANTIATION, {{Py_tp_call, reinterpret_cast<void*>(&call_tracked_reduce)}});

LazyType tracked_reduce_class(&tracked_reduce_spec.spec, "TrackedReduce");

IntegrationClassSpec<RetrackFields> retrack_spec(
    "builtins.Retrack", "Makes a copy of a tracked test client and tracks it into the same maps.",
    Py_TPFLAGS_DISALLOW_INSTANTIATION,
    {{Py_tp_call, reinterpret_cast<void*>(&call_retrack)}, {Py_tp_methods, retrack_methods}});

LazyType retrack_class(&retrack_spec.spec, "Retrack");

}  // namespace

bool is_tracked_reduce(PyObject* value) { return Py_TYPE(value) == tracked_reduce_class.get(); }

void track_copies(PyObject* client, PyObject* coverage, const TrackingKind& kind) {
  // The instance dict is read directly. A client without one has its lookup error discarded and
  // starts a new chain.
  PyRef previous = PyRef::steal(PyObject_GenericGetDict(client, nullptr));
  PyRef earlier;
  if (previous && PyDict_Check(previous.get())) {
    PyObject* found = nullptr;
    if (PyDict_GetItemStringRef(previous.get(), "__reduce_ex__", &found) < 0) python_call_failed();
    earlier = PyRef::steal(found);
    // Only an earlier TrackedReduce is chained. Any other __reduce_ex__ in the dict is overwritten
    // below and is not kept.
    if (earlier && Py_TYPE(earlier.get()) != tracked_reduce_class.get()) earlier.reset();
  } else if (!previous) {
    discard_python_error();
  }
  PyRef reduce = make_instance(tracked_reduce_class,
                               ReduceFields{PyRef::borrow(coverage), PyRef::borrow(client), std::move(earlier), &kind});
  // Each call adds a newer link. A client tracked twice into one map has two links to it, so its
  // copy is tracked into that map once per link.
  if (PyObject_SetAttrString(client, "__reduce_ex__", reduce.get()) < 0) python_call_failed();
}

}  // namespace lumivore::bindings
