#include "core/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lumivore {
namespace {

// Every kept text still reads as it was given after all the others went in: texts that fill chunks
// exactly, cross into a new one, get a chunk of their own, or are empty, among hundreds of small ones.
TEST(TextArena, KeptTextsStayAsGiven) {
  TextArena arena;
  std::vector<std::pair<std::string_view, std::string>> kept;
  auto keep = [&](const std::string& first, const std::string& second) {
    kept.emplace_back(arena.keep(first, second), first + second);
  };
  const std::size_t sizes[] = {0, 1, 255, 256, 257, 16384, 16385, 65536, 100000};
  for (std::size_t i = 0; i < 300; ++i) {
    const std::size_t size = sizes[i % std::size(sizes)] + (i % 7);
    const std::string text(size, char('a' + i % 26));
    keep(text.substr(0, size / 3), text.substr(size / 3));
    keep("/p/" + std::to_string(i), "");
  }
  keep("", "");
  for (const auto& [view, expected] : kept) ASSERT_EQ(view, expected);
  EXPECT_NE(arena.keep("", "").data(), nullptr);
}

}  // namespace
}  // namespace lumivore
