// Copies of a tracked client are tracked too.
//
// Tracking changes a client object (wrappers in its instance dict, a hook in its hook lists), and
// copy.copy, copy.deepcopy and pickle take those changes over as they are: a copy would send through
// the original's bound methods, or fail on a wrapper that cannot be pickled. So tracking also gives
// the client its own `__reduce_ex__` (all three look it up on the instance): a TrackedReduce that
// takes the client's own reduction, with its state cleaned of what tracking put there and a Retrack
// in place of the function that makes the new instance. The Retrack tracks the new instance into the
// same maps, oldest first, before its state is filled in, so the copy sends through itself and
// records into the original's maps. The maps cannot travel through pickle: a pickled Retrack is the
// function it stands for, and the client loads untracked.
#pragma once

#include "bindings/python/python_ref.h"

namespace lumivore::bindings {

// How one kind of client is tracked. REQUIRES: both functions live as long as the process.
struct TrackingKind {
  // Tracks `client` into `coverage` (and calls track_copies for it).
  void (*track)(PyObject* client, PyObject* coverage);
  // The client's state (what its class's reduction gives) without what tracking put into it.
  PyRef (*clean_state)(PyObject* state);
};

// Gives `client`, just tracked into `coverage`, the TrackedReduce for that map (after the one of any
// map it was tracked into before).
void track_copies(PyObject* client, PyObject* coverage, const TrackingKind& kind);

// Whether `value` is a TrackedReduce (an entry of a tracked client's instance dict).
bool is_tracked_reduce(PyObject* value);

}  // namespace lumivore::bindings
