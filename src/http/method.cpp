/*
 * Maps method names to Method codes and back. Parsing folds letters, packs the name into one word
 * and compares it only against names of the same length. Naming goes through a switch, sorting
 * compares those names as text, and InvalidMethod builds its message around the rejected text.
 */
#include "http/method.h"

#include "core/ascii.h"
#include "core/internal_stop.h"

namespace lumivore::http {

namespace {

// Packs up to 8 bytes into a word, lowest byte first, so that a name compares in one instruction.
constexpr std::uint64_t pack(std::string_view s) noexcept {
  // Lowest byte first: "get" packs to 0x746567.
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < s.size(); ++i) word |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return word;
}

}  // namespace

std::optional<Method> parse_method_name(std::string_view text) noexcept {
  // No method name is shorter than 3 or longer than 7 bytes. The upper bound also keeps every
  // shift below 64.
  if (text.size() < 3 || text.size() > 7) return std::nullopt;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(ascii_lower(text[i]));
    word |= std::uint64_t{c} << (8 * i);
  }
  // The switch on length matters: "get\0" packs to the same word as "get", but it falls under case
  // 4 and is rejected.
  switch (text.size()) {
    case 3:
      if (word == pack("get")) return Method::GET;
      if (word == pack("put")) return Method::PUT;
      break;
    case 4:
      if (word == pack("post")) return Method::POST;
      if (word == pack("head")) return Method::HEAD;
      break;
    case 5:
      if (word == pack("query")) return Method::QUERY;
      if (word == pack("patch")) return Method::PATCH;
      if (word == pack("trace")) return Method::TRACE;
      break;
    case 6:
      if (word == pack("delete")) return Method::DELETE;
      break;
    case 7:
      if (word == pack("options")) return Method::OPTIONS;
      break;
  }
  return std::nullopt;
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::GET:
      return "GET";
    case Method::PUT:
      return "PUT";
    case Method::QUERY:
      return "QUERY";
    case Method::POST:
      return "POST";
    case Method::DELETE:
      return "DELETE";
    case Method::OPTIONS:
      return "OPTIONS";
    case Method::HEAD:
      return "HEAD";
    case Method::PATCH:
      return "PATCH";
    case Method::TRACE:
      return "TRACE";
  }
  // Reached only for a value outside the nine enumerators, such as one cast from another byte.
  internal_stop("Invalid method index");
}

// Distinct methods have distinct names, so the comparison below never gives equal. DELETE (code 8)
// sorts before GET (code 1).
std::strong_ordering compare_method_names(Method a, Method b) {
  if (a == b) return std::strong_ordering::equal;
  return method_name(a).compare(method_name(b)) < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::string InvalidMethod::message() const {
  static constexpr std::string_view kPrefix = "Invalid HTTP method: ";
  static constexpr std::string_view kSuffix =
      ". Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY";
  std::string out;
  // The size is exact, so the appends need one allocation.
  out.reserve(kPrefix.size() + text_.size() + kSuffix.size());
  out.append(kPrefix).append(text_).append(kSuffix);
  return out;
}

}  // namespace lumivore::http
