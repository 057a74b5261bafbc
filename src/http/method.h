// HTTP method codes.
//
// Every operation of the API model is identified by a path template and a `Method`. The code is one
// byte so that a path's method table can record its insertion order in a single 128-bit word (see
// method_map.h). Parsing folds ASCII letters only: method names are ASCII tokens, and a name that
// needs Unicode folding to look like a method is not one.
//
// Where methods are sorted (coverage gaps, reports) they compare by display name, not by code:
// DELETE < GET < HEAD < OPTIONS < PATCH < POST < PUT < QUERY < TRACE.
#pragma once

#include <fmt/core.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivore::http {

// The nine methods. The code 0 is never a Method; no other byte is one either.
enum class Method : std::uint8_t {
  GET = 1,
  PUT = 2,
  QUERY = 3,
  POST = 4,
  DELETE = 8,
  OPTIONS = 16,
  HEAD = 32,
  PATCH = 64,
  TRACE = 128,
};

inline constexpr int kMethodCount = 9;

// True exactly for the nine codes above.
constexpr bool is_method_code(std::uint8_t byte) noexcept {
  switch (byte) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
      return true;
    default:
      return false;
  }
}

// The method named by `text`, compared after folding A-Z to a-z (no other folding): "GET", "Get" and
// "get" give GET. Any other text, including one with blanks or non-ASCII letters, gives nullopt.
// Allocates nothing.
std::optional<Method> parse_method_name(std::string_view text) noexcept;

// The upper-case name of `method`, exactly those characters.
// REQUIRES: `method` is one of the nine codes; anything else is a broken invariant and stops with
// "Invalid method index".
std::string_view method_name(Method method);

// Three-way comparison of two methods by their names as text (byte-wise), which is the order every
// sorted listing uses.
std::strong_ordering compare_method_names(Method a, Method b);

// The error for a text that names no method. Keeps the rejected text exactly as given (not folded);
// the binding layer raises it as a ValueError with message().
class InvalidMethod {
 public:
  explicit InvalidMethod(std::string_view text) : text_(text) {}

  const std::string& text() const noexcept { return text_; }

  // "Invalid HTTP method: <text>. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH,
  // TRACE, QUERY"
  std::string message() const;

 private:
  std::string text_;
};

}  // namespace lumivore::http

// `fmt` display of a Method: the bare upper-case name. Width, fill and alignment in the format string
// are accepted and ignored, so a method cell never changes with the surrounding layout.
template <>
struct fmt::formatter<lumivore::http::Method> {
  constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <typename FormatContext>
  auto format(lumivore::http::Method method, FormatContext& ctx) const -> decltype(ctx.out()) {
    std::string_view name = lumivore::http::method_name(method);
    auto out = ctx.out();
    for (char c : name) *out++ = c;
    return out;
  }
};
