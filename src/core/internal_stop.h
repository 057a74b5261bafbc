// The one exception for broken internal invariants.
//
// Expected failures (a document that does not parse, a definition that cannot be read, a request that
// matches nothing) are values. An InternalStop means the system itself is wrong: it carries a fixed
// text and the source place that noticed it, and only the Python binding boundary catches it (it
// prints text and place to stderr and raises the module's internal-failure exception).
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace lumivore {

class InternalStop : public std::runtime_error {
 public:
  explicit InternalStop(std::string text, std::source_location where = std::source_location::current())
      : std::runtime_error(std::move(text)), where_(where) {}

  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

// Throws an InternalStop with `text`, recording the caller's source place.
[[noreturn]] inline void internal_stop(std::string text, std::source_location where = std::source_location::current()) {
  throw InternalStop(std::move(text), where);
}

}  // namespace lumivore
