// The entry boundary: every entry from Python runs its implementation inside `guarded`, which turns
// every way out of the C++ code into what the interpreter expects. No C++ exception crosses into
// CPython.
//   PythonErrorSet  -> the exception already set stays set; the slot's failure value is returned
//   InternalStop    -> its text and source place go to stderr; the internal-failure exception is raised
//   std::bad_alloc  -> MemoryError
#pragma once

#include "bindings/python/python_ref.h"
#include "core/internal_stop.h"

#include <new>
#include <string_view>

namespace lumivore::bindings {

// The module's one exception type, derived directly from BaseException (not Exception), so that a
// test's `except Exception` never swallows a broken invariant. Created on first use.
PyObject* internal_failure_type();

// Reports `stop` on stderr and raises the internal-failure exception with its text.
void raise_internal_failure(const InternalStop& stop) noexcept;

// Raises `type` with `message` (UTF-8) and throws PythonErrorSet.
[[noreturn]] void raise(PyObject* type, std::string_view message);

template <typename Result, typename Function>
Result guarded(Result failure, Function&& function) noexcept {
  try {
    return function();
  } catch (const PythonErrorSet&) {
  } catch (const InternalStop& stop) {
    raise_internal_failure(stop);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_failure(InternalStop(e.what()));
  } catch (...) {
    raise_internal_failure(InternalStop("unknown internal failure"));
  }
  return failure;
}

}  // namespace lumivore::bindings
