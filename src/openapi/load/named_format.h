// format_named: the named-placeholder formatter that expands server URL variables.
//
// "{name}" is replaced by the value of `name`; "{{" stands for "{" and "}}" for "}". A placeholder
// may carry a format specification after ":", applied as string formatting:
//   [[fill]align][width]["." precision]
// align is "<" (the default), "^" or ">", fill any one character (a space by default), width the
// least number of characters, precision the most characters kept of the value. Widths and
// precisions above kMaxFormatWidth are invalid, so a document cannot make the expansion allocate
// what it likes. Characters are counted as UTF-8 code points.
//
// Any failure gives nullopt: a name without a value, a "{" inside a placeholder, a "}" that closes
// nothing, a placeholder without its "}", an invalid format specification.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumivore::openapi {

inline constexpr std::size_t kMaxFormatWidth = 1024;

// `lookup` gives the value of a name, or nullopt when the name has none.
std::optional<std::string> format_named(std::string_view pattern,
                                        const std::function<std::optional<std::string_view>(std::string_view)>& lookup);

}  // namespace lumivore::openapi
