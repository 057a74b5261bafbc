// Array keywords: "items" (one schema, or in draft 4 an array of schemas), "additionalItems",
// "prefixItems", "contains" with "minContains" and "maxContains", "minItems", "maxItems",
// "uniqueItems", "unevaluatedItems".
//
// Positional schemas ("prefixItems", draft-4 array "items") report one event per position the
// instance has (kw/i) and then one at the keyword. "contains" reports one event at each of
// "contains", "minContains" and "maxContains" that the schema has, each by its own condition.
#include <fmt/format.h>

#include <unordered_map>

#include "jsonschema/keywords/keywords.h"
#include "jsonschema/keywords/size_limit.h"

namespace lumivore::jsonschema {
namespace {

// The outcome Contains reports at up to three locations ("contains", "minContains", "maxContains")
// when the instance is not an array.
constexpr EvaluationOutcome kNotApplicable = EvaluationOutcome::not_applicable;

// Every item from `first` on is evaluated against one schema.
class ItemsFrom final : public KeywordOf<ItemsFrom> {
 public:
  // `first` is how many leading items belong to another keyword. It is 0 for a plain "items"
  // schema, the length of a sibling "prefixItems" array, or the length of a draft-4 array "items"
  // when this is "additionalItems".
  ItemsFrom(std::string_view location, const SchemaNode* node, std::size_t first)
      : location_(location), node_(node), first_(first) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_array()) return not_applicable<kTrace>(ctx, at, location_, instance);
    auto items = instance.elements();
    // A traced run hands the whole loop to the context's sink and then adds one event at the
    // keyword with the combined result, so it keeps going after a failing item.
    if constexpr (kTrace) {
      // The loop made for the context's sink (trace_items).
      const bool valid = ctx.trace_loops->items(ctx, items, first_, at, *node_);
      ctx.emit(at, location_, outcome_of(valid), instance);
      return valid;
    } else {
      // Untraced, the first failing item ends the check. An array no longer than `first` passes
      // without any evaluation; for example, 3 items with first 3 checks nothing.
      for (std::size_t i = first_; i < items.size(); ++i) {
        // Long arrays of objects wait on memory more than on checks: load the next item's whole
        // subtree meanwhile, and the node of the item after it, whose size that needs. (A traced
        // run does enough per item to not wait, and recorded bodies are small.)
        if (i + 2 < items.size()) items[i + 2].prefetch();
        if (i + 1 < items.size()) items[i + 1].prefetch_after(items[i]);
        // Untraced runs carry no instance location, so each item is evaluated with nullptr.
        if (!node_->eval<false>(ctx, items[i], nullptr)) return false;
      }
      return true;
    }
  }

  // Marks every item from `first` on, whether or not it passed: with first 2 and 5 items, indexes
  // 2, 3 and 4 count as evaluated.
  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (instance.is_array()) {
      for (std::size_t i = first_; i < instance.size(); ++i) out.mark_item(i, instance.size());
    }
  }

 private:
  std::string_view location_;
  const SchemaNode* node_;
  std::size_t first_;
};

// One positional subschema with its own schema location (kw/i), where its per-position event is
// reported.
struct Position {
  const SchemaNode* node;
  std::string_view location;
};

class PositionalItems final : public KeywordOf<PositionalItems> {
 public:
  PositionalItems(std::string_view location, std::span<const Position> positions)
      : location_(location), positions_(positions) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_array()) return not_applicable<kTrace>(ctx, at, location_, instance);
    bool valid = true;
    auto items = instance.elements();
    // Only as many items as there are positions are checked. With 5 items and 3 positions, items
    // 0–2 are checked and items 3 and 4 are left to "items" or "additionalItems". With 2 items and
    // 3 positions, 2 are checked.
    std::size_t count = std::min(items.size(), positions_.size());
    for (std::size_t i = 0; i < count; ++i) {
      // Traced, every position is evaluated even after one fails, and each reports at the item's
      // child location. Untraced, the first failure returns.
      if constexpr (kTrace) {
        InstanceLocation child = at->child(i);
        bool ok = positions_[i].node->eval<true>(ctx, items[i], &child);
        ctx.emit(&child, positions_[i].location, outcome_of(ok), items[i]);
        if (!ok) valid = false;
      } else {
        if (!positions_[i].node->eval<false>(ctx, items[i], nullptr)) return false;
      }
    }
    if constexpr (kTrace) ctx.emit(at, location_, outcome_of(valid), instance);
    return valid;
  }

  // Marks the same positions the evaluation covers, regardless of whether they passed.
  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (!instance.is_array()) return;
    std::size_t count = std::min(instance.size(), positions_.size());
    for (std::size_t i = 0; i < count; ++i) out.mark_item(i, instance.size());
  }

 private:
  std::string_view location_;
  std::span<const Position> positions_;
};

class Contains final : public KeywordOf<Contains> {
 public:
  // `min` and `max` stay nullopt when their sibling is absent or is not a count that read_count
  // accepts. Their locations are then unused.
  struct Parts {
    std::string_view location;
    const SchemaNode* node = nullptr;
    std::optional<std::uint64_t> min;
    std::string_view min_location;
    std::optional<std::uint64_t> max;
    std::string_view max_location;
  };
  explicit Contains(Parts parts) : p_(parts) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_array()) {
      if constexpr (kTrace) {
        ctx.emit(at, p_.location, kNotApplicable, instance);
        if (p_.min) ctx.emit(at, p_.min_location, kNotApplicable, instance);
        if (p_.max) ctx.emit(at, p_.max_location, kNotApplicable, instance);
      }
      return true;
    }
    // Without a usable "minContains", one match is needed. With "minContains": 2, `needed` is 2.
    std::uint64_t needed = p_.min.value_or(1);
    std::uint64_t count = 0;
    auto items = instance.elements();
    // Items failing the "contains" schema are expected and are not errors of the keyword, so
    // everything they record after this mark is dropped below.
    std::size_t mark = ctx.error_mark();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if constexpr (kTrace) {
        InstanceLocation child = at->child(i);
        if (p_.node->eval<true>(ctx, items[i], &child)) ++count;
      } else {
        if (p_.node->eval<false>(ctx, items[i], nullptr)) {
          ++count;
          // Untraced shortcuts. With no max, stop as soon as `needed` matches are found. With a
          // max, stop at the first count above it: "maxContains": 1 and a second matching item
          // returns false. Otherwise the loop runs to the end.
          if (!p_.max && count >= needed) return true;
          if (p_.max && count > *p_.max) return false;
        }
      }
    }
    ctx.drop_errors(mark);
    // "minContains": 0 lets an array with no matches pass. `contains_ok` only feeds the trace
    // event. The result rests on min_ok and max_ok, and without a min, needed is 1, so min_ok
    // already demands a match.
    bool contains_ok = count >= 1 || (p_.min && *p_.min == 0);
    bool min_ok = count >= needed;
    bool max_ok = !p_.max || count <= *p_.max;
    if constexpr (kTrace) {
      ctx.emit(at, p_.location, outcome_of(contains_ok), instance);
      if (p_.min) ctx.emit(at, p_.min_location, outcome_of(min_ok), instance);
      if (p_.max) ctx.emit(at, p_.max_location, outcome_of(max_ok), instance);
      // One message at the "contains" location covers both a count below the min and a count above
      // the max.
      if (!min_ok || !max_ok) {
        ctx.fail(at, p_.location,
                 [&] { return fmt::format("{} items match the \"contains\" schema, which is not allowed", count); });
      }
    }
    return min_ok && max_ok;
  }

  // Marks each item the schema accepts, re-evaluated with is_valid, so only matching items count
  // as evaluated.
  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    if (!instance.is_array()) return;
    for (std::size_t i = 0; i < instance.size(); ++i) {
      if (p_.node->is_valid(ctx, instance[i])) out.mark_item(i, instance.size());
    }
  }

 private:
  Parts p_;
};

// Compares with json_equal. Up to 16 items are compared pair by pair (16 items give 120
// comparisons). Longer arrays are bucketed by json_hash first.
bool items_unique(const JsonValue& array) {
  auto items = array.elements();
  if (items.size() < 2) return true;
  if (items.size() <= 16) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        if (json_equal(items[i], items[j])) return false;
      }
    }
    return true;
  }
  // Maps hash to item index. Only items sharing a hash are compared with json_equal, so a hash
  // collision costs a comparison, not a wrong answer.
  std::unordered_multimap<std::size_t, std::size_t> seen;
  seen.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::size_t hash = json_hash(items[i]);
    auto [first, last] = seen.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (json_equal(items[it->second], items[i])) return false;
    }
    // An index is inserted only after its own comparisons, so no item is compared with itself.
    seen.emplace(hash, i);
  }
  return true;
}

class UniqueItems final : public KeywordOf<UniqueItems> {
 public:
  explicit UniqueItems(std::string_view location) : location_(location) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_array()) return not_applicable<kTrace>(ctx, at, location_, instance);
    bool valid = items_unique(instance);
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid) ctx.fail(at, location_, [] { return std::string("Array has non-unique elements"); });
    }
    return valid;
  }

 private:
  std::string_view location_;
};

// `owner_` is the schema node that holds this keyword. Its other keywords decide which items are
// already evaluated.
class UnevaluatedItems final : public KeywordOf<UnevaluatedItems> {
 public:
  UnevaluatedItems(std::string_view location, const SchemaNode* owner, const SchemaNode* node)
      : location_(location), owner_(owner), node_(node) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_array()) return not_applicable<kTrace>(ctx, at, location_, instance);
    Evaluated evaluated;
    // Leaves this keyword out of the collection, since its own collect marks every item and would
    // leave nothing to check.
    owner_->collect_except(this, ctx, instance, evaluated);
    bool valid = true;
    auto items = instance.elements();
    for (std::size_t i = 0; i < items.size(); ++i) {
      // An item that any sibling keyword marked is skipped. With "prefixItems" of 2 and 4 items,
      // only items 2 and 3 reach `node_`.
      if (evaluated.has_item(i)) continue;
      if constexpr (kTrace) {
        InstanceLocation child = at->child(i);
        if (!node_->eval<true>(ctx, items[i], &child)) valid = false;
      } else {
        if (!node_->eval<false>(ctx, items[i], nullptr)) return false;
      }
    }
    if constexpr (kTrace) ctx.emit(at, location_, outcome_of(valid), instance);
    return valid;
  }

  // Once this keyword exists, every item counts as evaluated for an enclosing "unevaluatedItems".
  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (instance.is_array()) out.all_items = true;
  }

 private:
  std::string_view location_;
  const SchemaNode* owner_;
  const SchemaNode* node_;
};

// A single subschema that fails to compile yields nullopt, and no keyword is added. The positions
// are handed to the build with take, and the keyword keeps a span over them.
std::optional<std::span<const Position>> compile_positions(KeywordBuild& build) {
  std::vector<Position> positions;
  for (std::size_t i = 0; i < build.value().size(); ++i) {
    const SchemaNode* node = build.subschema(build.value()[i], {build.name(), std::to_string(i)});
    if (node == nullptr) return std::nullopt;
    positions.push_back({node, node->location});
  }
  return build.take(positions);
}

void make_items(KeywordBuild& build) {
  if (build.value().is_array()) {
    // An array "items" becomes positional only in draft 4. In other drafts it adds no keyword
    // here.
    if (build.draft() != Draft::draft4) return;
    std::optional<std::span<const Position>> positions = compile_positions(build);
    if (positions) build.add<PositionalItems>(build.location(), *positions);
    return;
  }
  // "items": true checks nothing. It only marks every item as evaluated.
  if (is_true(build.value())) {
    build.annotate<AnnotatesAll>(false, true);
    return;
  }
  const SchemaNode* node = build.subschema(build.value(), {"items"});
  if (node == nullptr) return;
  std::size_t first = 0;
  // From draft 2020 on, "items" covers what "prefixItems" leaves: with 3 prefix schemas, it starts
  // at item 3.
  if (build.draft() != Draft::draft4) {
    const JsonValue* prefix = build.sibling("prefixItems");
    if (prefix != nullptr && prefix->is_array()) first = prefix->size();
  }
  build.add<ItemsFrom>(build.location(), node, first);
}

void make_additional_items(KeywordBuild& build) {
  const JsonValue* items = build.sibling("items");
  // "additionalItems" acts only beside an array "items". When "items" is absent or a schema, or
  // when "additionalItems" is true, nothing is added.
  if (items == nullptr || !items->is_array() || is_true(build.value())) return;
  const SchemaNode* node = build.subschema(build.value(), {"additionalItems"});
  if (node == nullptr) return;
  build.add<ItemsFrom>(build.location(), node, items->size());
}

void make_prefix_items(KeywordBuild& build) {
  if (!build.value().is_array()) return;
  std::optional<std::span<const Position>> positions = compile_positions(build);
  if (positions) build.add<PositionalItems>(build.location(), *positions);
}

// Reads "minContains" and "maxContains" as siblings. Those keywords have no factory of their own.
void make_contains(KeywordBuild& build) {
  Contains::Parts parts;
  parts.location = build.location();
  parts.node = build.subschema(build.value(), {"contains"});
  if (parts.node == nullptr) return;
  if (const JsonValue* min = build.sibling("minContains")) {
    parts.min = read_count(*min);
    parts.min_location = build.location("minContains");
  }
  if (const JsonValue* max = build.sibling("maxContains")) {
    parts.max = read_count(*max);
    parts.max_location = build.location("maxContains");
  }
  build.add<Contains>(parts);
}

template <bool kMax>
void make_item_count(KeywordBuild& build) {
  // A value read_count rejects ("minItems": -1, "abc", 1.5) adds no keyword.
  std::optional<std::uint64_t> limit = read_count(build.value());
  if (limit) build.add<SizeLimit<JsonKind::array>>(build.location(), *limit, kMax);
}

void make_unique_items(KeywordBuild& build) {
  // "uniqueItems": false, or any non-boolean value, adds nothing.
  if (is_true(build.value())) build.add<UniqueItems>(build.location());
}

void make_unevaluated_items(KeywordBuild& build) {
  // The subschema is compiled even for true, so a compile failure stops the keyword before the
  // true case is chosen.
  const SchemaNode* node = build.subschema(build.value(), {"unevaluatedItems"});
  if (node == nullptr) return;
  if (is_true(build.value())) {
    build.annotate<AnnotatesAll>(false, true);
    return;
  }
  // The owner is the node this keyword is built in, from which evaluated items are collected at
  // run time.
  build.add<UnevaluatedItems>(build.location(), build.site().node, node);
}

}  // namespace

// The factories that make_table looks up by keyword. "minContains" and "maxContains" are
// deliberately absent.
void add_array_factories(KeywordFactories& factories) {
  factories.add(SchemaKeyword::items, &make_items);
  factories.add(SchemaKeyword::min_items, &make_item_count<false>);
  factories.add(SchemaKeyword::max_items, &make_item_count<true>);
  factories.add(SchemaKeyword::unique_items, &make_unique_items);
  factories.add(SchemaKeyword::additional_items, &make_additional_items);
  factories.add(SchemaKeyword::prefix_items, &make_prefix_items);
  factories.add(SchemaKeyword::contains, &make_contains);
  factories.add(SchemaKeyword::unevaluated_items, &make_unevaluated_items);
}

}  // namespace lumivore::jsonschema
