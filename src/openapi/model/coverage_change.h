// CoverageChange: one keyword counter that an interaction of the outside testing tool's batch raised.
//
// The tool records a batch against an operation it names and wants to know, keyword by keyword,
// what its traffic reached. Before each check the counters of the maps that the check can touch
// are copied into snapshot slots (one CounterSlot per keyword entry, indexed by the entry's
// EntryIndex); afterwards collect_coverage_changes compares and reports every rise.
//
// A change's key is "lumivore", side, method, path, location, name and the entry's pointer, joined
// by "|": side "schema" (parameters and request bodies) or "response"; the method's upper-case name;
// the operation path as the caller gave it; the parameter's location text ("path", "query",
// "header", "cookie", "body", "form_data") or the response's status pattern text ("2XX") or
// "default"; the parameter's name, a body model's media type as written, or a response model's
// media-type essence; the JSON pointer that keys the entry ("" for the schema itself).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/method.h"
#include "kwtally/keyword_map.h"

namespace lumivore::openapi {

// Which counter rose. The binding layer names them "valid", "invalid" and "skipped".
enum class CoverageChangeKind : std::uint8_t {
  valid = 0,
  invalid = 1,
  skipped = 2,  // the not-applicable counter
};

struct CoverageChange {
  std::string key;
  CoverageChangeKind kind = CoverageChangeKind::valid;

  friend bool operator==(const CoverageChange&, const CoverageChange&) = default;
};

// The three counters of one keyword entry at snapshot time.
struct CounterSlot {
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t not_applicable = 0;
};

// Copies the counters of every entry of `map` into `slots`. REQUIRES: slots.size() == map.size().
void snapshot_counters(const kwtally::KeywordMap& map, std::span<CounterSlot> slots);

// Walks `map` in key order and appends, for each entry whose counters rose above its slot, (key,
// valid), (key, invalid) and (key, skipped) for the counters that rose, in that order. The key is
// built once per entry that rose. REQUIRES: slots.size() == map.size().
void collect_coverage_changes(const kwtally::KeywordMap& map, std::span<const CounterSlot> slots, std::string_view side,
                              http::Method method, std::string_view path, std::string_view location,
                              std::string_view name, std::vector<CoverageChange>& answer);

}  // namespace lumivore::openapi
