// Result<T, E>: the outcome of a step that can fail in an expected way.
//
// Expected failures are values (a text that does not parse, a definition that cannot be read, a URL
// that is not one); a Result holds either the T the step made or the E that says why it made none.
// Asking a Result for the side it does not hold is a broken invariant and throws InternalStop, so
// callers test ok() first. Result<void, E> is the form of a step that makes nothing but can fail.
//
// E is the area's own error type (an enum, or a struct with a kind and the details its callers
// show); no text is the only thing that tells one failure from another.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/internal_stop.h"

namespace lumivore {

template <typename T, typename E>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, std::remove_cv_t<E>>, "a value and an error of one type");

 public:
  // By reference, so that a value returned as a Result is moved into it once (a parsed MediaType
  // carries its text inline: each move copies it).
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(const T& value) : state_(std::in_place_index<0>, value) {}        // NOLINT
  Result(E&& error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  Result(const E& error) : state_(std::in_place_index<1>, error) {}        // NOLINT
  // The value made in place from `args`, with no move of a finished one.
  template <typename... Args>
  explicit Result(std::in_place_t, Args&&... args) : state_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // REQUIRES: ok().
  T& value() & { return std::get<0>(checked_value()); }
  const T& value() const& { return std::get<0>(checked_value()); }
  T&& value() && { return std::get<0>(std::move(checked_value())); }
  // REQUIRES: !ok().
  const E& error() const { return std::get<1>(checked_error()); }
  // Moves the error out, for a caller that passes it on. REQUIRES: !ok().
  E take_error() { return std::get<1>(std::move(checked_error())); }

 private:
  std::variant<T, E>& checked_value() {
    if (!ok()) internal_stop("result holds an error, not a value");
    return state_;
  }
  const std::variant<T, E>& checked_value() const {
    if (!ok()) internal_stop("result holds an error, not a value");
    return state_;
  }
  std::variant<T, E>& checked_error() {
    if (ok()) internal_stop("result holds a value, not an error");
    return state_;
  }
  const std::variant<T, E>& checked_error() const {
    if (ok()) internal_stop("result holds a value, not an error");
    return state_;
  }

  std::variant<T, E> state_;
};

// A step that makes nothing: success, or the E that says why it failed.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::in_place, std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  // REQUIRES: !ok().
  const E& error() const {
    if (ok()) internal_stop("result holds success, not an error");
    return *error_;
  }
  // Moves the error out, for a caller that passes it on. REQUIRES: !ok().
  E take_error() {
    if (ok()) internal_stop("result holds success, not an error");
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

}  // namespace lumivore
