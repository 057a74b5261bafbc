#include "core/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumivore {
namespace {

// Notes its destruction in a shared log, so the test sees which objects the arena destroyed and when.
struct Noted {
  std::vector<int>* log;
  int id;
  std::string text;  // not trivially destructible: the arena must destroy it
  ~Noted() { log->push_back(id); }
};

// Objects of every size (small ones that share chunks, ones that cross into a new chunk, ones larger
// than a chunk) keep their values and alignment while the arena fills; the ones that need destroying
// are destroyed when the arena goes, newest first, each exactly once, and trivially destructible ones
// are simply dropped.
TEST(Arena, KeepsObjectsAndDestroysThemNewestFirst) {
  std::vector<int> destroyed;
  {
    Arena arena;
    std::vector<std::pair<std::uint64_t*, std::uint64_t>> numbers;
    std::vector<std::pair<std::span<char>, char>> blocks;
    std::vector<Noted*> noted;
    const std::size_t sizes[] = {1, 7, 100, 511, 512, 4096, 16385, 70000};
    for (int i = 0; i < 200; ++i) {
      std::uint64_t* number = arena.make<std::uint64_t>(i * 1000003ULL);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(number) % alignof(std::uint64_t), 0u);
      numbers.emplace_back(number, i * 1000003ULL);
      const std::size_t size = sizes[i % std::size(sizes)];
      std::span<char> block = arena.make_array<char>(size);
      ASSERT_EQ(block.size(), size);
      for (char c : block) ASSERT_EQ(c, 0);  // value-initialised
      std::fill(block.begin(), block.end(), char('a' + i % 26));
      blocks.emplace_back(block, char('a' + i % 26));
      if (i % 10 == 0) noted.push_back(arena.make<Noted>(Noted{&destroyed, i, std::string(40, 'x')}));
    }
    std::vector<Noted> moved;
    for (int id : {1001, 1002, 1003}) moved.push_back(Noted{&destroyed, id, std::string(40, 'y')});
    destroyed.clear();  // the temporaries above
    std::span<Noted> taken = arena.take(std::span<Noted>(moved));
    moved.clear();
    destroyed.clear();  // the moved-from originals
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[2].id, 1003);
    EXPECT_EQ(taken[0].text, std::string(40, 'y'));

    for (const auto& [number, value] : numbers) ASSERT_EQ(*number, value);
    for (const auto& [block, fill] : blocks) {
      for (char c : block) ASSERT_EQ(c, fill);
    }
    for (const Noted* n : noted) EXPECT_EQ(n->text, std::string(40, 'x'));
    EXPECT_TRUE(destroyed.empty());
  }
  std::vector<int> expected = {1001, 1002, 1003};  // one array, destroyed in order, made last
  for (int i = 190; i >= 0; i -= 10) expected.push_back(i);
  EXPECT_EQ(destroyed, expected);
}

}  // namespace
}  // namespace lumivore
