#include "kwtally/keyword_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace lumivore::kwtally {
namespace {

constexpr ExpectedOutcomes kBoth = ExpectedOutcomes::both;
constexpr ExpectedOutcomes kValid = ExpectedOutcomes::valid_only;
constexpr ExpectedOutcomes kInvalid = ExpectedOutcomes::invalid_only;

TEST(KeywordEntry, CompletionRule) {
  struct Case {
    KeywordKind kind;
    std::uint64_t valid, invalid, not_applicable;
    bool complete;
  };
  const Case cases[] = {
      {KeywordKind::keyword(kBoth), 1, 1, 0, true},
      {KeywordKind::keyword(kBoth), 4, 0, 9, false},
      {KeywordKind::member(kBoth), 0, 2, 0, false},
      {KeywordKind::schema_node(kBoth), 1, 1, 0, true},
      // valid_only: invalid evaluations do not help, the first valid one completes it.
      {KeywordKind::keyword(kValid), 0, 3, 0, false},
      {KeywordKind::keyword(kValid), 1, 3, 0, true},
      {KeywordKind::member(kValid), 1, 0, 0, true},
      {KeywordKind::schema_node(kInvalid), 5, 0, 0, false},
      {KeywordKind::schema_node(kInvalid), 0, 1, 0, true},
      // Examples need both outcomes, like "both".
      {KeywordKind::example(), 5, 0, 0, false},
      {KeywordKind::example(), 5, 1, 0, true},
      // not_applicable never completes anything.
      {KeywordKind::keyword(kBoth), 0, 0, 100, false},
      {KeywordKind::keyword(kValid), 0, 0, 100, false},
      {KeywordKind::keyword(kInvalid), 0, 0, 100, false},
      {KeywordKind::example(), 0, 0, 100, false},
      // Unsupported entries never complete.
      {KeywordKind::unsupported(UnsupportedReason::invalid_pattern), 9, 9, 9, false},
      {KeywordKind::unsupported(UnsupportedReason::untraceable_media_type), 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    KeywordEntry e;
    e.kind = c.kind;
    e.valid = c.valid;
    e.invalid = c.invalid;
    e.not_applicable = c.not_applicable;
    EXPECT_EQ(e.is_complete(), c.complete)
        << testing::kind_text(c.kind) << " " << c.valid << "/" << c.invalid << "/" << c.not_applicable;
  }
  EXPECT_EQ(unsupported_reason_text(UnsupportedReason::invalid_pattern), "invalid_pattern");
  EXPECT_EQ(unsupported_reason_text(UnsupportedReason::untraceable_media_type), "untraceable_media_type");
}

TEST(KeywordMap, AddKeepsAndInsertReplaces) {
  KeywordMap map;
  EXPECT_TRUE(map.add_keyword_entry("/type", KeywordKind::keyword(kValid)));
  EntryIndex type = *map.index_of("/type");
  map.count(type, EvaluationOutcome::valid);
  // Adding at an existing key changes nothing, kind, payload and counters included.
  EXPECT_FALSE(map.add_keyword_entry("/type", KeywordKind::member(kBoth)));
  EXPECT_EQ(map.entry(type).kind, KeywordKind::keyword(kValid));
  EXPECT_EQ(map.entry(type).valid, 1u);
  // Inserting replaces the whole entry with a zeroed one.
  map.insert_keyword_entry("/type", KeywordKind::keyword(kBoth));
  EXPECT_EQ(map.entry(type).kind, KeywordKind::keyword(kBoth));
  EXPECT_EQ(map.entry(type).valid, 0u);
  EXPECT_EQ(map.size(), 1u);
  map.insert_keyword_entry("/format", KeywordKind::keyword(kValid));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.find("/missing"), nullptr);
  EXPECT_EQ(map.find(""), nullptr);
}

TEST(KeywordMap, AllCompleteConsidersKeywordEntriesOnly) {
  // A map whose only entry is the root schema node is all-complete at its first evaluation,
  // whatever the outcome.
  KeywordMap root_only;
  root_only.add_keyword_entry("", KeywordKind::schema_node(kBoth));
  root_only.count(0, EvaluationOutcome::invalid);
  EXPECT_TRUE(root_only.update_all_complete());
  EXPECT_TRUE(root_only.all_complete());
  EXPECT_FALSE(root_only.update_all_complete());  // turns true once

  // Keyword entries complete, members and schema nodes not: all-complete.
  KeywordMap map;
  map.add_keyword_entry("", KeywordKind::schema_node(kBoth));
  map.add_keyword_entry("/enum", KeywordKind::keyword(kBoth));
  map.add_keyword_entry("/enum/0", KeywordKind::member(kValid));
  map.add_keyword_entry("/minLength", KeywordKind::keyword(kValid));
  map.add_keyword_entry("/default", KeywordKind::example());
  EXPECT_EQ(map.incomplete_keyword_count(), 2u);
  EXPECT_FALSE(map.update_all_complete());
  EntryIndex e = *map.index_of("/enum");
  map.count(e, EvaluationOutcome::valid);
  map.count(e, EvaluationOutcome::not_applicable, 5);
  EXPECT_FALSE(map.update_all_complete());
  map.count(e, EvaluationOutcome::invalid);
  EXPECT_EQ(map.incomplete_keyword_count(), 1u);
  map.count(*map.index_of("/minLength"), EvaluationOutcome::valid);
  map.count(*map.index_of("/minLength"), EvaluationOutcome::valid);  // counting past completion
  EXPECT_TRUE(map.all_complete_rule_holds());
  EXPECT_TRUE(map.update_all_complete());
  EXPECT_TRUE(map.all_complete());

  // Replacing a complete keyword entry by insertion makes it count as incomplete again.
  KeywordMap again;
  again.add_keyword_entry("/a", KeywordKind::keyword(kValid));
  again.count(0, EvaluationOutcome::valid);
  EXPECT_EQ(again.incomplete_keyword_count(), 0u);
  again.insert_keyword_entry("/a", KeywordKind::keyword(kValid));
  EXPECT_EQ(again.incomplete_keyword_count(), 1u);
  again.insert_keyword_entry("/a", KeywordKind::schema_node(kValid));
  EXPECT_EQ(again.incomplete_keyword_count(), 0u);
}

TEST(KeywordMap, CompletionTimesAndHits) {
  KeywordMap map;
  map.add_keyword_entry("/a", KeywordKind::keyword(kValid));
  map.set_entry_completed_at(0, 10.5);
  map.set_entry_completed_at(0, 20.0);  // once set, never changed
  EXPECT_EQ(map.entry(0).completed_at, 10.5);
  map.add_hit();
  map.add_hit();
  map.set_completed_at(3.0);
  EXPECT_EQ(map.hits(), 2u);
  EXPECT_EQ(map.completed_at(), 3.0);
}

TEST(KeywordMap, OrderedByKeyBytesAndManyLookups) {
  KeywordMap map;
  // Insertion order differs from key order; byte order puts "/a~1b" after "/a/b" and "/Z" first.
  for (const char* key : {"/type", "", "/properties/a~1b", "/properties/a/b", "/Z", "/properties", "/\xc3\xa9"}) {
    map.add_keyword_entry(key, KeywordKind::keyword(kBoth));
  }
  std::vector<std::string> keys;
  for (EntryIndex i : map.ordered()) keys.emplace_back(map.key(i));
  EXPECT_EQ(keys, (std::vector<std::string>{"", "/Z", "/properties", "/properties/a/b", "/properties/a~1b", "/type",
                                            "/\xc3\xa9"}));
  // The order follows later additions, and every key stays findable through index growth.
  for (int i = 0; i < 5000; ++i) map.add_keyword_entry("/k/" + std::to_string(i), KeywordKind::keyword(kBoth));
  EXPECT_EQ(map.size(), 5007u);
  for (int i = 0; i < 5000; ++i) {
    std::string key = "/k/" + std::to_string(i);
    std::optional<EntryIndex> at = map.index_of(key);
    ASSERT_TRUE(at.has_value()) << key;
    EXPECT_EQ(map.key(*at), key);
  }
  std::span<const EntryIndex> order = map.ordered();
  EXPECT_TRUE(
      std::is_sorted(order.begin(), order.end(), [&](EntryIndex a, EntryIndex b) { return map.key(a) < map.key(b); }));
  EXPECT_EQ(order.size(), map.size());
}

}  // namespace
}  // namespace lumivore::kwtally
