// Copies of a keyword map share its keys and entries until one of them changes; the key index and
// order hold for any bytes and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/internal_stop.h"
#include "kwtally/keyword_map.h"

namespace lumivore::kwtally {
namespace {

constexpr KeywordKind kBothKeyword = KeywordKind::keyword(ExpectedOutcomes::both);
constexpr KeywordKind kValidKeyword = KeywordKind::keyword(ExpectedOutcomes::valid_only);

KeywordMap three_keywords() {
  KeywordMap map;
  map.add_keyword_entry("", KeywordKind::schema_node(ExpectedOutcomes::both));
  map.add_keyword_entry("/type", kValidKeyword);
  map.add_keyword_entry("/minLength", kBothKeyword);
  return map;
}

bool shares_entries(const KeywordMap& a, const KeywordMap& b) { return &a.entry(0) == &b.entry(0); }
// Copies share one layout, and so the key order computed for it.
bool shares_keys(const KeywordMap& a, const KeywordMap& b) { return a.ordered().data() == b.ordered().data(); }

std::vector<std::string> keys_in_order(const KeywordMap& map) {
  std::vector<std::string> keys;
  for (EntryIndex i : map.ordered()) keys.emplace_back(map.key(i));
  return keys;
}

TEST(KeywordMapSharing, CopiesShareUntilCountedAndNeverSeeEachOthersCounts) {
  KeywordMap original = three_keywords();
  const EntryIndex type = *original.index_of("/type");
  KeywordMap first = original;
  KeywordMap second = original;
  EXPECT_TRUE(shares_entries(original, first));
  EXPECT_TRUE(shares_entries(original, second));
  EXPECT_TRUE(shares_keys(original, second));

  // Reading and the map-level state do not unshare.
  first.add_hit();
  first.update_all_complete();
  EXPECT_TRUE(shares_entries(original, first));

  first.count(type, EvaluationOutcome::valid);
  first.set_entry_completed_at(type, 5.0);
  EXPECT_FALSE(shares_entries(original, first));
  EXPECT_TRUE(shares_keys(original, first));  // keys stay shared: counting never adds one
  EXPECT_EQ(first.entry(type).valid, 1u);
  EXPECT_EQ(first.entry(type).completed_at, 5.0);
  EXPECT_EQ(first.incomplete_keyword_count(), 1u);
  EXPECT_EQ(first.hits(), 1u);
  for (const KeywordMap* other : {&original, &second}) {
    EXPECT_EQ(other->entry(type).valid, 0u);
    EXPECT_EQ(other->entry(type).completed_at, 0.0);
    EXPECT_EQ(other->incomplete_keyword_count(), 2u);
    EXPECT_EQ(other->hits(), 0u);
  }
  EXPECT_TRUE(shares_entries(original, second));

  // The original counting while a copy still shares with it: only the original changes.
  original.count(type, EvaluationOutcome::invalid, 3);
  EXPECT_EQ(original.entry(type).invalid, 3u);
  EXPECT_EQ(second.entry(type).invalid, 0u);
  EXPECT_EQ(first.entry(type).invalid, 0u);
  // `second` is the last holder of the old block now: it counts in place.
  const KeywordEntry* before = &second.entry(0);
  second.count(type, EvaluationOutcome::valid);
  EXPECT_EQ(&second.entry(0), before);

  // A copy of a counted map starts from its counters, then goes its own way.
  KeywordMap third = first;
  EXPECT_EQ(third.entry(type).valid, 1u);
  EXPECT_EQ(third.hits(), 1u);
  third.set_entry_completed_at(type, 9.0);  // stamped already: nothing changes, nothing is copied
  EXPECT_TRUE(shares_entries(first, third));
  EXPECT_EQ(third.entry(type).completed_at, 5.0);
  first.count(type, EvaluationOutcome::valid);
  EXPECT_EQ(third.entry(type).valid, 1u);
  EXPECT_EQ(first.entry(type).valid, 2u);
}

// Copying reads the source only: threads copying one map at once, then each counting its copy,
// leave the source as it was and see their own counts alone.
TEST(KeywordMapSharing, ThreadsCopyingOneMapAtOnce) {
  const KeywordMap original = three_keywords();
  const EntryIndex type = *original.index_of("/type");
  constexpr std::size_t kThreads = 6;
  std::barrier start(kThreads);
  std::vector<KeywordMap> kept(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 100; ++i) {
        KeywordMap copy = original;
        copy.count(type, EvaluationOutcome::valid);
        kept[t] = std::move(copy);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const KeywordMap& copy : kept) EXPECT_EQ(copy.entry(type).valid, 1u);
  EXPECT_EQ(original.entry(type).valid, 0u);
  EXPECT_EQ(original.incomplete_keyword_count(), 2u);
}

TEST(KeywordMapSharing, FillingACopyLeavesTheOriginalAlone) {
  KeywordMap original = three_keywords();
  KeywordMap copy = original;

  // Replacing an entry changes the copy's entries only; the keys stay shared.
  copy.insert_keyword_entry("/type", KeywordKind::example());
  EXPECT_EQ(copy.find("/type")->kind, KeywordKind::example());
  EXPECT_EQ(original.find("/type")->kind, kValidKeyword);
  EXPECT_EQ(copy.incomplete_keyword_count(), 1u);
  EXPECT_EQ(original.incomplete_keyword_count(), 2u);
  EXPECT_TRUE(shares_keys(original, copy));
  // Adding an existing key changes nothing and shares on.
  KeywordMap other = original;
  EXPECT_FALSE(other.add_keyword_entry("/minLength", kValidKeyword));
  EXPECT_TRUE(shares_entries(original, other));

  // A new key gives the copy its own keys; their texts stay in the pool both read.
  const std::vector<std::string> before = keys_in_order(original);
  EXPECT_TRUE(copy.add_keyword_entry("/enum", kBothKeyword));
  EXPECT_FALSE(shares_keys(original, copy));
  EXPECT_EQ(copy.key(1).data(), original.key(1).data());
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(original.size(), 3u);
  EXPECT_EQ(original.find("/enum"), nullptr);
  for (const char* key : {"", "/type", "/minLength", "/enum"}) EXPECT_NE(copy.find(key), nullptr) << key;
  EXPECT_EQ(keys_in_order(copy), (std::vector<std::string>{"", "/enum", "/minLength", "/type"}));
  EXPECT_EQ(keys_in_order(original), before);
  EXPECT_EQ(keys_in_order(other), before);
}

TEST(KeywordMapSharing, MapsOfOnePoolStoreEachKeyTextOnce) {
  auto pool = std::make_shared<TextPool>();
  KeywordMap first(pool);
  KeywordMap second(pool);
  for (const char* key : {"", "/type", "/properties/a/minLength"}) first.add_keyword_entry(key, kBothKeyword);
  for (const char* key : {"/properties/a/minLength", "/enum", "", "/Type"}) second.add_keyword_entry(key, kBothKeyword);
  EXPECT_EQ(pool->size(), 5u);
  EXPECT_EQ(first.key(2).data(), second.key(0).data());
  EXPECT_EQ(first.key(0).data(), second.key(2).data());
  EXPECT_EQ(keys_in_order(first), (std::vector<std::string>{"", "/properties/a/minLength", "/type"}));
  EXPECT_EQ(keys_in_order(second), (std::vector<std::string>{"", "/Type", "/enum", "/properties/a/minLength"}));
  EXPECT_EQ(first.index_of("/enum"), std::nullopt);
  EXPECT_EQ(second.index_of("/type"), std::nullopt);
  EXPECT_EQ(second.index_of("/Type"), EntryIndex(3));

  // A map given no pool keeps its keys in one of its own.
  KeywordMap alone;
  alone.add_keyword_entry("/type", kBothKeyword);
  EXPECT_NE(alone.key(0).data(), first.key(1).data());
  EXPECT_EQ(pool->size(), 5u);
}

TEST(KeywordMapSharing, OrderOfCopiesIsComputedOnceAndShared) {
  // Enough keys that sorting them takes far longer than starting a thread: the first calls overlap.
  constexpr int kKeys = 20000;
  KeywordMap original;
  for (int i = kKeys; i-- > 0;) original.add_keyword_entry("/properties/p" + std::to_string(i), kBothKeyword);
  std::vector<KeywordMap> copies(6, original);

  // Copies ask for the order from several threads at once: one computation, one result for all.
  std::vector<std::span<const EntryIndex>> orders(copies.size());
  std::barrier start(std::ptrdiff_t(copies.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < copies.size(); ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      orders[t] = copies[t].ordered();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::span<const EntryIndex>& order : orders) EXPECT_EQ(order.data(), orders[0].data());
  EXPECT_EQ(original.ordered().data(), orders[0].data());
  std::vector<std::string> keys = keys_in_order(original);
  EXPECT_EQ(keys.size(), std::size_t(kKeys));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // Counting a copy keeps its order; adding a key to a copy orders the copy anew.
  copies[0].count(0, EvaluationOutcome::valid);
  EXPECT_EQ(copies[0].ordered().data(), orders[0].data());
  copies[1].add_keyword_entry("/properties/p0a", kBothKeyword);
  std::vector<std::string> grown = keys_in_order(copies[1]);
  keys.push_back("/properties/p0a");
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(grown, keys);
}

TEST(KeywordMapSharing, MovesAndAssignments) {
  KeywordMap source = three_keywords();
  source.count(1, EvaluationOutcome::valid);
  source.add_hit();
  KeywordMap moved = std::move(source);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved.hits(), 1u);
  // The moved-from map is empty and can be filled again.
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.index_of("/type"), std::nullopt);
  EXPECT_TRUE(source.ordered().empty());
  EXPECT_EQ(source.hits(), 0u);
  EXPECT_EQ(source.incomplete_keyword_count(), 0u);
  source.add_keyword_entry("/x", kBothKeyword);
  EXPECT_EQ(source.size(), 1u);

  // Copy-assignment over a map with entries of its own; self-assignment keeps the map.
  KeywordMap target = source;
  target = moved;
  EXPECT_EQ(target.size(), 3u);
  EXPECT_TRUE(shares_entries(target, moved));
  target = *&target;
  EXPECT_EQ(target.size(), 3u);
  target.count(1, EvaluationOutcome::valid);
  EXPECT_EQ(target.entry(1).valid, 2u);
  EXPECT_EQ(moved.entry(1).valid, 1u);

  // An empty map copies to an empty map that fills on its own.
  KeywordMap empty;
  KeywordMap empty_copy = empty;
  empty_copy.add_keyword_entry("/a", kBothKeyword);
  EXPECT_TRUE(empty.empty());
  EXPECT_THROW((void)empty.entry(0), InternalStop);
  EXPECT_THROW(empty.count(0, EvaluationOutcome::valid), InternalStop);
  EXPECT_THROW((void)empty.key(0), InternalStop);
  EXPECT_THROW(empty.set_entry_completed_at(0, 1.0), InternalStop);
}

// Keys of every length around the 4/8/16-byte steps of the hash and the comparisons, differing in
// one byte anywhere (the middle included), with NUL and high bytes: each is found, and the order is
// std::string's.
// Reading copies (what a report reads) are made on several threads at once under a shared hold,
// between counts made under an exclusive one. Each copy shows one moment, later counts stay out of
// it, and the source counts on in place: no copy-on-write is left pending in a map that owns its
// entries. A map not counted since the load, whether it shares its entries or holds them alone,
// shares them with the copies (a report copies only what traffic reached), and its first count
// leaves them to the copies, also when the copy let go of them on its own thread just before.
TEST(KeywordMapSharing, ReadingCopiesOnManyThreadsOnlyReadTheirSource) {
  KeywordMap counted = three_keywords();
  KeywordMap shared_since_load = counted;
  const KeywordMap sibling = shared_since_load;  // keeps that block shared once `counted` leaves it
  KeywordMap alone_since_load = three_keywords();
  const EntryIndex type = *counted.index_of("/type");
  counted.count(type, EvaluationOutcome::valid);
  {
    const KeywordEntry* before = &counted.entry(0);
    std::optional<KeywordMap> copy;
    std::optional<KeywordMap> shared_copy;
    std::optional<KeywordMap> alone_copy;
    {
      const KeywordMap::ReadingCopy reading;
      copy.emplace(counted);
      shared_copy.emplace(shared_since_load);
      alone_copy.emplace(alone_since_load);
    }
    EXPECT_FALSE(shares_entries(*copy, counted));
    EXPECT_TRUE(shares_entries(*shared_copy, shared_since_load));
    EXPECT_TRUE(shares_entries(*alone_copy, alone_since_load));
    counted.count(type, EvaluationOutcome::valid);
    shared_since_load.count(type, EvaluationOutcome::invalid);
    alone_since_load.count(type, EvaluationOutcome::invalid);
    EXPECT_EQ(&counted.entry(0), before) << "the source counts on in place";
    EXPECT_EQ(copy->entry(type).valid, 1u);
    EXPECT_EQ(shared_copy->entry(type).invalid, 0u);
    EXPECT_EQ(alone_copy->entry(type).invalid, 0u);
  }
  {
    // The copy's thread reads the block after the hold and drops it unsynchronised with the counting
    // thread, which sees the block held alone again: it must copy it all the same (ThreadSanitizer
    // sees the count race with the read otherwise).
    std::shared_mutex hold;
    for (int round = 0; round < 200; ++round) {
      KeywordMap fresh = three_keywords();
      std::atomic<bool> dropped{false};
      std::uint64_t seen = 1;
      std::thread reader([&] {
        std::optional<KeywordMap> copy;
        {
          std::shared_lock lock(hold);
          const KeywordMap::ReadingCopy reading;
          copy.emplace(fresh);
        }
        seen = copy->entry(type).valid;
        copy.reset();
        dropped.store(true, std::memory_order_relaxed);
      });
      while (!dropped.load(std::memory_order_relaxed)) std::this_thread::yield();
      {
        std::unique_lock lock(hold);
        fresh.count(type, EvaluationOutcome::valid);
      }
      reader.join();
      ASSERT_EQ(seen, 0u);
    }
  }
  // Every count comes with a hit, so a copy of one moment has one valid count more than hits.
  constexpr int kRounds = 20000;
  std::shared_mutex hold;
  std::atomic<bool> stop{false};
  std::atomic<bool> violation{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      std::uint64_t last = 0;
      while (!stop) {
        std::optional<KeywordMap> copy;
        {
          std::shared_lock lock(hold);
          const KeywordMap::ReadingCopy reading;
          copy.emplace(counted);
        }
        const std::uint64_t seen = copy->entry(type).valid;
        if (seen != copy->hits() + 2 || seen < last) violation = true;
        last = seen;
      }
    });
  }
  for (int i = 0; i < kRounds; ++i) {
    std::unique_lock lock(hold);
    counted.count(type, EvaluationOutcome::valid);
    counted.add_hit();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_FALSE(violation.load());
  EXPECT_EQ(counted.entry(type).valid, std::uint64_t{kRounds} + 2);
}

TEST(KeywordMapIndex, AnyBytesAnyLengthFoundAndOrdered) {
  std::vector<std::string> keys;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string base(length, 'a');
    keys.push_back(base);
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : {'\0', '/', 'b', '\xff'}) {
        std::string key = base;
        key[at] = c;
        keys.push_back(key);
      }
    }
  }
  std::mt19937 random(7);
  std::shuffle(keys.begin(), keys.end(), random);
  KeywordMap map;
  for (const std::string& key : keys) map.add_keyword_entry(key, kBothKeyword);
  ASSERT_EQ(map.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(map.index_of(keys[i]), EntryIndex(i)) << i;
    EXPECT_EQ(map.key(EntryIndex(i)), keys[i]);
  }
  EXPECT_EQ(map.index_of(std::string(41, 'a')), std::nullopt);
  EXPECT_EQ(map.index_of(std::string(20, 'a') + 'c'), std::nullopt);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys_in_order(map), keys);
}

TEST(KeywordMapIndex, ManyKeysAndAKeyLongerThanAnArenaChunk) {
  KeywordMap map;
  const std::string prefix = "/properties/data/items/anyOf/0/properties/customer/anyOf/1/properties/";
  const std::string huge(1536 * 1024, 'z');
  constexpr int kKeys = 30000;  // some 2.5 MB of keys
  for (int i = 0; i < kKeys; ++i) {
    if (i == 100) map.add_keyword_entry(huge, kBothKeyword);
    map.add_keyword_entry(prefix + std::to_string(i), kBothKeyword);
  }
  auto check = [&](const KeywordMap& m) {
    for (int i = 0; i < kKeys; i += 7) {
      const std::string key = prefix + std::to_string(i);
      std::optional<EntryIndex> at = m.index_of(key);
      ASSERT_TRUE(at.has_value()) << key;
      ASSERT_EQ(m.key(*at), key);
    }
    ASSERT_EQ(m.index_of(huge), EntryIndex(100));
    EXPECT_EQ(m.key(100), huge);
  };
  check(map);
  map.shrink_to_fit();
  check(map);
  // After trimming, filling goes on.
  EXPECT_TRUE(map.add_keyword_entry("/after", kBothKeyword));
  check(map);
  EXPECT_NE(map.find("/after"), nullptr);
  const std::span<const EntryIndex> order = map.ordered();
  ASSERT_EQ(order.size(), map.size());
  EXPECT_TRUE(
      std::is_sorted(order.begin(), order.end(), [&](EntryIndex a, EntryIndex b) { return map.key(a) < map.key(b); }));
  EXPECT_EQ(map.key(order.back()), huge);
}

}  // namespace
}  // namespace lumivore::kwtally
