/*
 * Compares keyword counters before and after a check. snapshot_counters copies each entry's three
 * counters into a slot. collect_coverage_changes walks the map in key order and reports each
 * counter now strictly above its slot, so a counter that stayed the same or fell reports nothing.
 */
#include "openapi/model/coverage_change.h"

#include "core/internal_stop.h"

namespace lumivore::openapi {

void snapshot_counters(const kwtally::KeywordMap& map, std::span<CounterSlot> slots) {
  if (slots.size() != map.size()) internal_stop("Snapshot slots do not fit the keyword map");
  // Slots are indexed by EntryIndex from 0 to size minus one, matching the lookup done in collect.
  for (kwtally::EntryIndex i = 0; i < slots.size(); ++i) {
    const kwtally::KeywordEntry& entry = map.entry(i);
    slots[i] = CounterSlot{entry.valid, entry.invalid, entry.not_applicable};
  }
}

void collect_coverage_changes(const kwtally::KeywordMap& map, std::span<const CounterSlot> slots, std::string_view side,
                              http::Method method, std::string_view path, std::string_view location,
                              std::string_view name, std::vector<CoverageChange>& answer) {
  if (slots.size() != map.size()) internal_stop("Snapshot slots do not fit the keyword map");
  std::string prefix;  // everything before the pointer, built on the first rise
  for (const kwtally::EntryIndex i : map.ordered()) {
    const kwtally::KeywordEntry& entry = map.entry(i);
    const CounterSlot& before = slots[i];
    const bool valid = entry.valid > before.valid;
    const bool invalid = entry.invalid > before.invalid;
    const bool skipped = entry.not_applicable > before.not_applicable;
    if (!valid && !invalid && !skipped) continue;
    // The prefix is built at the first rise and reused afterwards. It is never empty once built,
    // since it begins with "lumivore|".
    if (prefix.empty()) {
      const std::string_view method_text = http::method_name(method);
      prefix.reserve(9 + side.size() + method_text.size() + path.size() + location.size() + name.size() + 6);
      // Each part is followed by "|": side "schema", GET, "/pets", "query", "limit" gives
      // "lumivore|schema|GET|/pets|query|limit|", and the entry's pointer is appended after it.
      for (std::string_view part : {std::string_view("lumivore"), side, method_text, path, location, name}) {
        prefix.append(part);
        prefix.push_back('|');
      }
    }
    std::string key = prefix;
    key.append(map.key(i));
    if (valid) answer.push_back(CoverageChange{key, CoverageChangeKind::valid});
    if (invalid) answer.push_back(CoverageChange{key, CoverageChangeKind::invalid});
    // skipped is the last kind pushed, so the key can be moved in rather than copied.
    if (skipped) answer.push_back(CoverageChange{std::move(key), CoverageChangeKind::skipped});
  }
}

}  // namespace lumivore::openapi
