#include "bindings/integrations/shared/sent_request_body.h"

#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/integrations/shared/streamed_body.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"

namespace lumivore::bindings {
namespace {

// The size of one read() when a file is read again.
constexpr long kRereadBlock = 64 * 1024;

// The truth of `object.<name>()`; false when the call or the truth test raises (discarded).
bool answers_true(PyObject* object, PyObject* name) {
  PyRef answer = PyRef::steal(PyObject_CallMethodNoArgs(object, name));
  // A failed call leaves no answer, and it is treated like a failed truth test (-1), so one
  // discard covers both errors.
  const int truth = answer ? PyObject_IsTrue(answer.get()) : -1;
  if (truth < 0) discard_python_error();
  return truth == 1;
}

// Puts `file` at `position`; false when seek() raises (discarded).
bool seek_to(PyObject* file, PyObject* position) {
  PyRef done = PyRef::steal(PyObject_CallMethodOneArg(file, names().seek, position));
  if (!done) discard_python_error();
  return static_cast<bool>(done);
}

extern LazyType sent_file_class;

struct SentFileFields {
  PyRef coverage;
  PyRef file;
  PyRef start;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(file);
    f(start);
  }
};
using SentFileObject = Instance<SentFileFields>;

// Hands back a new reference so that the borrow ends here, before the caller runs the file's
// Python code.
PyRef source_of(PyObject* sent_file) {
  SentFileObject& object = *SentFileObject::from(sent_file);
  SharedCall call(object.borrow);
  require_live(object.fields);
  return PyRef::borrow(object.fields.file.get());
}

// read(*args): the file's own read.
PyObject* sent_file_read(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  return guarded<PyObject*>(nullptr, [&] {
    PyRef file = source_of(self);
    PyRef read = get_attribute(file.get(), names().read);
    // Only positional arguments are forwarded, since the method is METH_FASTCALL without keywords.
    return python_result(PyObject_Vectorcall(read.get(), args, static_cast<size_t>(nargs), nullptr)).release();
  });
}

PyMethodDef sent_file_methods[] = {
    {"read", as_method(&sent_file_read), METH_FASTCALL, "read($self, /, *args)\n--\n\nRead from the file."},
    {nullptr, nullptr, 0, nullptr},
};

IntegrationClassSpec<SentFileFields> sent_file_spec("builtins.SentFile",
                                                    "A file a client sends from, read through for the recording.",
                                                    Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                                    {{Py_tp_methods, sent_file_methods}});

LazyType sent_file_class(&sent_file_spec.spec, "SentFile");

}  // namespace

SentBodyKind sent_body_kind(PyObject* body) {
  // Checked before read(), so bytes-like objects that also have read() still count as buffered.
  if (body == Py_None || PyBytes_Check(body) || PyUnicode_Check(body) || PyObject_CheckBuffer(body)) {
    return SentBodyKind::buffered;
  }
  const int readable = PyObject_HasAttrWithError(body, names().read);
  // An error from the attribute lookup is raised, unlike a failing seekable(), which only counts
  // as false.
  if (readable < 0) python_call_failed();
  if (readable == 0) return SentBodyKind::iterable;
  return answers_true(body, names().seekable) ? SentBodyKind::seekable_file : SentBodyKind::other_file;
}

PyRef file_position(PyObject* file) {
  PyRef position = PyRef::steal(PyObject_CallMethodNoArgs(file, names().tell));
  if (!position) discard_python_error();
  return position;
}

Body reread_sent_file(PyObject* file, PyObject* start) {
  PyRef end = file_position(file);
  // The end is taken before seeking back, because the reading moves the file; without it the file
  // could not be put back.
  if (!end || !seek_to(file, start)) return std::nullopt;
  StreamedBody body(true);
  PyRef block_size = PyRef::steal_checked(PyLong_FromLong(kRereadBlock));
  bool failed = false;
  while (body.keeping()) {
    PyRef block = PyRef::steal(PyObject_CallMethodOneArg(file, names().read, block_size.get()));
    if (!block) {
      failed = true;
      break;
    }
    // An empty or falsy block ends the file: for example, 150 KiB read as 64, 64 and 22 KiB, then
    // an empty block, marks the body complete.
    const int more = PyObject_IsTrue(block.get());
    if (more <= 0) {
      failed = more < 0;
      // Leaving the loop because the body stopped keeping (past its cap) never marks it complete.
      if (more == 0) body.mark_complete();
      break;
    }
    body.append(block.get());
  }
  // Cleared before seek_to, which calls into Python and must not run with an error pending.
  if (failed) discard_python_error();
  // Back where the send left the file, whatever the reading did.
  if (!seek_to(file, end.get()) || failed) return std::nullopt;
  return body.take_whole();
}

PyRef make_sent_file(PyObject* coverage, PyObject* file, PyObject* start) {
  return make_instance(sent_file_class,
                       SentFileFields{PyRef::borrow(coverage), PyRef::borrow(file), PyRef::borrow(start)});
}

bool is_sent_file(PyObject* object) { return Py_TYPE(object) == sent_file_class.get(); }

PyRef sent_file_source(PyObject* sent_file) { return source_of(sent_file); }

Body reread_sent_file_of(PyObject* sent_file) {
  PyRef file;
  PyRef start;
  {
    SentFileObject& object = *SentFileObject::from(sent_file);
    SharedCall call(object.borrow);
    require_live(object.fields);
    file = PyRef::borrow(object.fields.file.get());
    start = PyRef::borrow(object.fields.start.get());
  }
  return reread_sent_file(file.get(), start.get());
}

}  // namespace lumivore::bindings
