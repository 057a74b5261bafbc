/*
 * Checks format_named, which expands {name} placeholders through a lookup callback. Each
 * placeholder may carry a ":" spec with fill, alignment, width and precision. The result is
 * nullopt whenever any part of the pattern cannot be expanded.
 */
#include "openapi/load/named_format.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace lumivore::openapi {
namespace {

TEST(FormatNamed, Cases) {
  // std::less<> lets find take a string_view without building a std::string.
  const std::map<std::string, std::string, std::less<>> variables = {
      {"host", "api.example.com"}, {"v", "v2"}, {"empty", ""}, {"wide", "äöü"}};
  // The returned view points into the map, which outlives every call below.
  auto lookup = [&](std::string_view name) -> std::optional<std::string_view> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::string pattern;
    std::optional<std::string> expected;  // nullopt: the pattern cannot be expanded
  };
  // Worked specs: "{v:^5}" pads 3 to make width 5, putting 1 space left and 2 right. Strings align
  // left by default. "{wide:4}" and ".2" count characters, not bytes. A width of 1024 is accepted,
  // while 1025 or an overflowing number gives nullopt.
  const Case cases[] = {
      {"https://{host}/{v}/", "https://api.example.com/v2/"},
      {"/plain", "/plain"},
      {"{empty}/x", "/x"},
      {"{{literal}}/{v}", "{literal}/v2"},
      {"{v:>5}", "   v2"},
      {"{v:5}", "v2   "},
      {"{v:^6}", "  v2  "},
      {"{v:^5}", " v2  "},
      {"{v:*<4}", "v2**"},
      {"{v:é>4}", "éév2"},
      {"{v:>}", "v2"},
      {"{host:.3}", "api"},
      {"{wide:.2}", "äö"},
      {"{wide:4}", "äöü "},
      // Widths and precisions are capped so a document cannot ask for a huge expansion.
      {"{v:>1024}", std::string(1022, ' ') + "v2"},
      {"{v:1025}", std::nullopt},
      {"{v:.1025}", std::nullopt},
      {"{v:99999999999999999999999}", std::nullopt},
      {"{v:x}", std::nullopt},
      {"{v:.}", std::nullopt},
      {"{v:+5}", std::nullopt},
      {"{missing}", std::nullopt},
      {"{}", std::nullopt},
      {"{v{host}}", std::nullopt},
      {"a}b", std::nullopt},
      {"{v", std::nullopt},
      {"}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(format_named(c.pattern, lookup), c.expected);
  }
}

}  // namespace
}  // namespace lumivore::openapi
