/*
 * Creates a LazyType's class object only once, by double-checked locking: a lock-free acquire load
 * serves the fast path, and a second load under the mutex settles a race between first callers.
 */
#include "bindings/python/lazy_type.h"

#include "core/internal_stop.h"

#include <fmt/format.h>

namespace lumivore::bindings {

LUMIVORE_RECORDING_PATH PyTypeObject* LazyType::get() {
  PyTypeObject* type = type_.load(std::memory_order_acquire);
  if (type != nullptr) return type;
  PyMutex_Lock(&mutex_);
  type = type_.load(std::memory_order_acquire);
  if (type == nullptr) {
    type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec_));
    if (type == nullptr) {
      // Unlocked before stopping, so the thrown InternalStop leaves no other thread blocked on the
      // mutex.
      PyMutex_Unlock(&mutex_);
      PyErr_Print();
      internal_stop(fmt::format("failed to create type object for `{}`", name_));
    }
    type_.store(type, std::memory_order_release);
  }
  PyMutex_Unlock(&mutex_);
  return type;
}

}  // namespace lumivore::bindings
