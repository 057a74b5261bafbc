// Object keywords: "properties", "patternProperties", "additionalProperties", "required",
// "dependencies" / "dependentRequired" / "dependentSchemas", "propertyNames", "minProperties",
// "maxProperties", "unevaluatedProperties".
//
// The grouping decides which keyword reports what, so it is fixed here:
// - "additionalProperties" false or a schema takes over "properties" and "patternProperties" (one
//   pass over the members; a non-object gives one not_applicable, at "additionalProperties"), and,
//   when it is false, there is "properties" but no "patternProperties" and "required" names exactly
//   one member, that "required" too (one event at "required", none at its member location).
// - Without "additionalProperties" and "patternProperties", a "properties" of fewer than 15 members
//   and a "required" of exactly two names are checked together: a non-object gives not_applicable at
//   "properties", at both "required" members and at "required".
// - "patternProperties" with exactly one pattern reports its closing event at that pattern's location.
// Members are visited in key order (objects keep their members sorted).
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "jsonschema/keywords/declared_properties.h"
#include "jsonschema/keywords/keywords.h"
#include "jsonschema/keywords/size_limit.h"
#include "jsonschema/regex/pattern_matcher.h"

namespace lumivore::jsonschema {
namespace {

// Used where a keyword had nothing to check, such as a non-object or no member matching.
constexpr EvaluationOutcome kNotApplicable = EvaluationOutcome::not_applicable;

// One compiled "patternProperties" entry: its regex, its subschema and its location.
struct Pattern {
  PatternMatcher matcher;
  const SchemaNode* node;
  std::string_view location;
};

// Binary search by `<` on names. It needs `properties` sorted that way, which compile_properties
// gets from the object's sorted members.
const Property* find_property(std::span<const Property> properties, std::string_view name) {
  auto it = std::lower_bound(properties.begin(), properties.end(), name,
                             [](const Property& p, std::string_view n) { return p.name < n; });
  return it != properties.end() && it->name == name ? &*it : nullptr;
}

// A non-object value yields an empty list rather than a failure. A subschema that fails to compile
// yields nullopt.
std::optional<std::span<const Property>> compile_properties(KeywordBuild& build, const JsonValue& value) {
  if (!value.is_object()) return std::span<const Property>();
  std::vector<Property> out;
  out.reserve(value.size());
  for (const JsonMember& member : value.members()) {
    const SchemaNode* node = build.subschema(member.value, {"properties", member.key});
    if (node == nullptr) return std::nullopt;
    out.push_back({member.key, node, node->location});
  }
  return build.take(out);  // sorted, as the object's members are
}

std::optional<std::span<const Pattern>> compile_patterns(KeywordBuild& build, const JsonValue& value) {
  if (!value.is_object()) return std::span<const Pattern>();
  std::vector<Pattern> out;
  std::string_view location = build.location("patternProperties");
  for (const JsonMember& member : value.members()) {
    // Each key is compiled as a regex. An invalid one records a build failure at
    // "patternProperties" and yields nullopt.
    Result<PatternMatcher, regex::RegexCompileError> matcher = PatternMatcher::compile(member.key);
    if (!matcher.ok()) {
      build.fail(location, fmt::format("Invalid regular expression {}: {}", member.key, matcher.error().message));
      return std::nullopt;
    }
    const SchemaNode* node = build.subschema(member.value, {"patternProperties", member.key});
    if (node == nullptr) return std::nullopt;
    out.push_back({std::move(matcher).value(), node, node->location});
  }
  return build.take(out);
}

// The strings of the array `value`, viewed in the schema (the compiled schema keeps its documents).
std::span<const std::string_view> string_list(KeywordBuild& build, const JsonValue& value) {
  // Non-string items are skipped: ["a", 1, "b"] gives a and b.
  std::vector<std::string_view> out;
  if (!value.is_array()) return {};
  for (const JsonValue& item : value.elements()) {
    if (item.is_string()) out.push_back(item.as_string());
  }
  return build.take(out);
}

// Counts with the same filter as string_list, so is_properties_required_pair can demand exactly
// two names.
std::size_t string_count(const JsonValue& value) {
  if (!value.is_array()) return 0;
  return static_cast<std::size_t>(std::count_if(value.elements().begin(), value.elements().end(),
                                                [](const JsonValue& v) { return v.is_string(); }));
}

// True when "additionalProperties" is present and not true, meaning false or a schema. The group
// then owns "properties" and "patternProperties".
bool has_additional_check(const KeywordBuild& build) {
  const JsonValue* additional = build.sibling("additionalProperties");
  return additional != nullptr && !is_true(*additional);
}
// All conditions for the fused keyword. For example, no "additionalProperties" check, no
// "patternProperties", 3 declared properties and "required": ["a","b"] qualifies, but "required":
// ["a",1] does not.
bool is_properties_required_pair(const KeywordBuild& build) {
  const JsonValue* properties = build.sibling("properties");
  const JsonValue* required = build.sibling("required");
  return !has_additional_check(build) && build.sibling("patternProperties") == nullptr && properties != nullptr &&
         properties->is_object() && properties->size() < 15 && required != nullptr && required->is_array() &&
         required->size() == 2 && string_count(*required) == 2;
}
// "additionalProperties": false with "properties", no "patternProperties", and "required" naming
// one string. The group then also checks that name.
bool is_single_required_in_group(const KeywordBuild& build) {
  const JsonValue* additional = build.sibling("additionalProperties");
  const JsonValue* required = build.sibling("required");
  return additional != nullptr && additional->is_bool() && !additional->as_bool() &&
         build.sibling("properties") != nullptr && build.sibling("patternProperties") == nullptr &&
         required != nullptr && required->is_array() && required->size() == 1 && (*required)[0].is_string();
}

// ------------------------------------------------------------------ "required"

// A "required" list of this many names, or more, is looked up by one walk over the members in a
// traced run (RequiredList::walk_present); a few names are found sooner by a search each.
inline constexpr std::size_t kMinWalkedNames = 4;
// Caps the walk at 64 names, so each position fits a uint64_t bit and a uint8_t index.
inline constexpr std::size_t kMaxWalkedNames = 64;

// One list of required names: at a "required" keyword, or at one array entry of "dependencies".
struct RequiredList {
  std::string_view location;
  std::span<const std::string_view> names;
  std::span<const std::string_view> member_locations;

  // The names of the array `value` at `at`.
  // The positions of `names` in byte order, when a traced run finds them in one walk over the members
  // (kMinWalkedNames to kMaxWalkedNames names); empty otherwise.
  std::span<const std::uint8_t> by_name;

  // `at` is the list's schema location. Each name gets a child location (at/0, at/1, ...) for its
  // own event.
  RequiredList(KeywordBuild& build, std::string_view at, const JsonValue& value)
      : location(at), names(string_list(build, value)) {
    std::vector<std::string_view> locations;
    locations.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) locations.push_back(build.child_location(location, i));
    member_locations = build.take(locations);
    // Only lists of kMinWalkedNames to kMaxWalkedNames names get a byte-ordered index. Other lists
    // are always searched name by name.
    if (names.size() >= kMinWalkedNames && names.size() <= kMaxWalkedNames) {
      std::vector<std::uint8_t> order(names.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
      // Stable, so duplicate names keep their list order next to each other.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint8_t a, std::uint8_t b) { return compare_names(names[a], names[b]) < 0; });
      by_name = build.take(order);
    }
  }

  // Which of the names the object has, by position (bit i: names[i]), from one walk over its members
  // (sorted by bytes like by_name): fewer comparisons than a search per name once the names are many.
  std::uint64_t walk_present(const JsonValue& object) const {
    // Merge step: `m` only moves forward, because names come in byte order. For names
    // ["b","a","c","d"] (by_name 1,0,2,3) and members a and c, it sets bits 1 and 2.
    std::uint64_t present = 0;
    std::span<const JsonMember> members = object.members();
    std::size_t m = 0;
    for (std::uint8_t i : by_name) {
      while (m < members.size()) {
        const int order = compare_names(members[m].key, names[i]);
        if (order < 0) {
          ++m;
          continue;
        }
        // On a match, `m` is not advanced, so a duplicate name that follows finds the same member.
        if (order == 0) present |= std::uint64_t{1} << i;
        break;
      }
    }
    return present;
  }

  // `positions` (when not empty): for each name, its position among the declared properties that the
  // traced walk noted in `present` (trace_declared), or kNotNoted.
  static constexpr std::uint8_t kNotNoted = 0xff;
  // The same presence test serves "required", the fused "properties"+"required" keyword and array
  // dependencies.
  template <bool kTrace>
  bool eval_object(EvalContext& ctx, const JsonValue& object, const InstanceLocation* at,
                   std::span<const std::uint8_t> positions = {}, std::uint64_t present_bits = 0) const {
    bool valid = true;
    // One event, reused for each name and for the list, with only the location and outcome
    // changing.
    [[maybe_unused]] KeywordEvent event{at, {}, EvaluationOutcome::valid, &object, kNoMember};
    // The walk is used only in traced runs with no positions given and an index built. Untraced
    // runs, which stop at the first missing name, search per name.
    const bool walked = kTrace && positions.empty() && !by_name.empty();
    if (walked) present_bits = walk_present(object);
    for (std::size_t i = 0; i < names.size(); ++i) {
      bool present;
      if (walked) {
        present = (present_bits >> i & 1) != 0;
      } else if (!positions.empty() && positions[i] != kNotNoted) {
        present = (present_bits >> positions[i] & 1) != 0;
      } else {
        present = object.find(names[i]) != nullptr;
      }
      if constexpr (kTrace) {
        // Traced, every name reports at its own location, and each missing one adds a message.
        ctx.emit(event, member_locations[i], outcome_of(present));
        if (!present) {
          valid = false;
          ctx.fail(at, location, [&] { return fmt::format("\"{}\" is a required property", names[i]); });
        }
      } else {
        // Untraced, the first missing name fails.
        if (!present) return false;
      }
    }
    if constexpr (kTrace) ctx.emit(event, location, outcome_of(valid));
    return valid;
  }
};

// Built only when neither the group nor the fused keyword already checks "required".
class Required final : public KeywordOf<Required> {
 public:
  explicit Required(RequiredList list) : list_(list) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_object()) return not_applicable<kTrace>(ctx, at, list_.location, instance);
    return list_.eval_object<kTrace>(ctx, instance, at);
  }

 private:
  RequiredList list_;
};

// ------------------------------------------------------------------ "properties"

// Plain evaluation of the declared properties: every present member's node holds.
bool eval_declared(EvalContext& ctx, const JsonValue& object, std::span<const Property> properties) {
  // `valid` is returned to walk_declared as the callback's answer, and the loop records a failure
  // through it. Absent members check nothing.
  bool valid = true;
  walk_declared(properties, object.members(), [&](const Property& property, const JsonMember* member) {
    if (member != nullptr && !property.node->eval<false>(ctx, member->value, nullptr)) valid = false;
    return valid;
  });
  return valid;
}

// Marks each member whose key is declared, by its index among the members, whether or not its
// value passed.
void collect_declared(const JsonValue& object, std::span<const Property> properties, Evaluated& out) {
  auto members = object.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (find_property(properties, members[i].key) != nullptr) out.mark_property(i, members.size());
  }
}

class Properties final : public KeywordOf<Properties> {
 public:
  // `location_number` identifies the location to the traced walk along with its text.
  Properties(std::string_view location, std::uint32_t location_number, std::span<const Property> properties)
      : location_(location), location_number_(location_number), properties_(properties) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_object()) return not_applicable<kTrace>(ctx, at, location_, instance);
    if constexpr (kTrace) {
      // The traced walk made for the context's sink (trace_declared).
      return ctx.trace_loops->declared(ctx, instance, at, properties_, location_, location_number_, nullptr);
    } else {
      return eval_declared(ctx, instance, properties_);
    }
  }

  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (instance.is_object()) collect_declared(instance, properties_, out);
  }

 private:
  std::string_view location_;
  std::uint32_t location_number_;
  std::span<const Property> properties_;
};

class PropertiesWithRequired final : public KeywordOf<PropertiesWithRequired> {
 public:
  PropertiesWithRequired(std::string_view location, std::uint32_t location_number, std::span<const Property> properties,
                         RequiredList required, std::span<const std::uint8_t> positions)
      : location_(location),
        location_number_(location_number),
        properties_(properties),
        required_(required),
        positions_(positions) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    // A non-object reports not_applicable at "properties", at each of the two "required" names and
    // at "required", matching the separate keywords.
    if (!instance.is_object()) {
      if constexpr (kTrace) {
        ctx.emit(at, location_, kNotApplicable, instance);
        for (std::string_view member : required_.member_locations) ctx.emit(at, member, kNotApplicable, instance);
        ctx.emit(at, required_.location, kNotApplicable, instance);
      }
      return true;
    }
    if constexpr (kTrace) {
      // The traced walk fills `present` with bits of the declared properties it found.
      // RequiredList reads them through `positions_`.
      std::uint64_t present = 0;
      const bool valid =
          ctx.trace_loops->declared(ctx, instance, at, properties_, location_, location_number_, &present);
      // "required" is evaluated even when the declared walk failed, so both report their events.
      // The results are combined afterwards.
      return required_.eval_object<true>(ctx, instance, at, positions_, present) && valid;
    } else {
      // Untraced, "required" runs only if every declared property passed.
      return eval_declared(ctx, instance, properties_) && required_.eval_object<false>(ctx, instance, at);
    }
  }

  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (instance.is_object()) collect_declared(instance, properties_, out);
  }

 private:
  std::string_view location_;
  std::uint32_t location_number_;
  std::span<const Property> properties_;
  RequiredList required_;
  std::span<const std::uint8_t> positions_;  // RequiredList::eval_object's
};

// ------------------------------------------------------------------ "patternProperties"

class PatternProperties final : public KeywordOf<PatternProperties> {
 public:
  PatternProperties(std::string_view location, std::span<const Pattern> patterns)
      : location_(location), patterns_(patterns) {
    // With exactly one pattern, both the closing event and not_applicable go to that pattern's
    // location, not the keyword's.
    closing_ = patterns_.size() == 1 ? patterns_[0].location : location_;
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_object()) return not_applicable<kTrace>(ctx, at, closing_, instance);
    bool valid = true;
    bool matched = false;
    // Patterns form the outer loop, so events come pattern by pattern. A key matching two patterns
    // is checked by both.
    for (const Pattern& pattern : patterns_) {
      for (const JsonMember& member : instance.members()) {
        if (!pattern.matcher.search(member.key, ctx)) continue;
        if constexpr (kTrace) {
          matched = true;
          InstanceLocation child = at->child(std::string_view(member.key));
          bool ok = pattern.node->eval<true>(ctx, member.value, &child);
          ctx.emit(&child, pattern.location, outcome_of(ok), member.value);
          if (!ok) valid = false;
        } else {
          if (!pattern.node->eval<false>(ctx, member.value, nullptr)) return false;
        }
      }
    }
    // When no key matched, the keyword reports not_applicable even though it passed.
    if constexpr (kTrace) ctx.emit(at, closing_, matched ? outcome_of(valid) : kNotApplicable, instance);
    return valid;
  }

  // A member matching several patterns is marked once per match.
  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    if (!instance.is_object()) return;
    auto members = instance.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (const Pattern& pattern : patterns_) {
        if (pattern.matcher.search(members[i].key, ctx)) out.mark_property(i, members.size());
      }
    }
  }

 private:
  std::string_view location_;
  std::string_view closing_;
  std::span<const Pattern> patterns_;
};

// ------------------------------------------------------------------ "additionalProperties" group

class AdditionalPropertiesGroup final : public KeywordOf<AdditionalPropertiesGroup> {
 public:
  // Everything the group took over. Absent siblings leave their `has_*` flag false and their list
  // empty.
  struct Parts {
    std::string_view location;               // of "additionalProperties"
    const SchemaNode* additional = nullptr;  // nullptr: false
    bool has_properties = false;
    std::string_view properties_location;
    std::span<const Property> properties;
    bool has_patterns = false;
    std::string_view patterns_location;
    std::span<const Pattern> patterns;
    // Set only by is_single_required_in_group, which makes "required" part of the group.
    std::optional<std::string_view> required_name;
    std::string_view required_location;
  };

  explicit AdditionalPropertiesGroup(Parts parts) : p_(parts) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_object()) return not_applicable<kTrace>(ctx, at, p_.location, instance);
    bool declared_ok = true, patterns_ok = true, additional_ok = true;
    bool any_declared = false, any_matched = false, any_additional = false;
    // The member loop and the declared list advance together like a merge, and neither goes back.
    std::size_t cursor = 0;  // declared properties and members are both sorted
    for (const JsonMember& member : instance.members()) {
      [[maybe_unused]] InstanceLocation child;
      const InstanceLocation* child_at = nullptr;
      if constexpr (kTrace) {
        child = at->child(std::string_view(member.key));
        child_at = &child;
      }
      bool handled = false;
      const Property* property = nullptr;
      // Skips declared names below the key. On equality it picks the property; on a larger name it
      // stops without advancing. Properties a, c with member b leaves `cursor` on c.
      while (cursor < p_.properties.size()) {
        int order = compare_names(p_.properties[cursor].name, member.key);
        if (order < 0) {
          ++cursor;
          continue;
        }
        if (order == 0) property = &p_.properties[cursor];
        break;
      }
      if (property != nullptr) {
        handled = true;
        any_declared = true;
        bool ok = property->node->eval<kTrace>(ctx, member.value, child_at);
        if constexpr (kTrace) {
          ctx.emit(child_at, property->location, outcome_of(ok), member.value);
        } else {
          if (!ok) return false;
        }
        if (!ok) declared_ok = false;
      }
      // Patterns also apply to declared members, so a key can be checked by both its property and
      // any matching pattern.
      for (const Pattern& pattern : p_.patterns) {
        if (!pattern.matcher.search(member.key, ctx)) continue;
        handled = true;
        any_matched = true;
        bool ok = pattern.node->eval<kTrace>(ctx, member.value, child_at);
        if constexpr (kTrace) {
          ctx.emit(child_at, pattern.location, outcome_of(ok), member.value);
        } else {
          if (!ok) return false;
        }
        if (!ok) patterns_ok = false;
      }
      // A member is additional only if neither a declared property nor a pattern took it.
      if (handled) continue;
      any_additional = true;
      // With false, any additional member fails. Untraced, that fails at once; traced, each adds a
      // message naming the member.
      if (p_.additional == nullptr) {
        if constexpr (!kTrace) return false;
        additional_ok = false;
        ctx.fail(at, p_.location, [&] {
          return fmt::format("Additional properties are not allowed ('{}' was unexpected)", member.key);
        });
      } else {
        // With a schema, the member's value is evaluated at its child location, with no event per
        // member at "additionalProperties".
        bool ok = p_.additional->eval<kTrace>(ctx, member.value, child_at);
        if constexpr (!kTrace) {
          if (!ok) return false;
        }
        if (!ok) additional_ok = false;
      }
    }
    // True when no required name was merged in.
    bool required_ok = !p_.required_name || instance.find(*p_.required_name) != nullptr;
    if constexpr (kTrace) {
      if (p_.has_properties) {
        ctx.emit(at, p_.properties_location, any_declared ? outcome_of(declared_ok) : kNotApplicable, instance);
      }
      if (p_.has_patterns) {
        ctx.emit(at, p_.patterns_location, any_matched ? outcome_of(patterns_ok) : kNotApplicable, instance);
      }
      // False always reports its outcome. A schema reports not_applicable when no member was
      // additional.
      if (p_.additional == nullptr) {
        ctx.emit(at, p_.location, outcome_of(additional_ok), instance);
      } else {
        ctx.emit(at, p_.location, any_additional ? outcome_of(additional_ok) : kNotApplicable, instance);
      }
      if (p_.required_name) {
        ctx.emit(at, p_.required_location, outcome_of(required_ok), instance);
        if (!required_ok) {
          ctx.fail(at, p_.required_location,
                   [&] { return fmt::format("\"{}\" is a required property", *p_.required_name); });
        }
      }
    }
    return declared_ok && patterns_ok && additional_ok && required_ok;
  }

  // After this group, every member counts as evaluated, including the declared ones and those
  // matching a pattern.
  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (instance.is_object()) out.all_properties = true;
  }

 private:
  Parts p_;
};

// ------------------------------------------------------------------ dependencies

struct Dependency {
  // The trigger: the property whose presence turns the dependency on.
  std::string_view name;
  std::string_view location;
  // Exactly one of `names` and `node` is set for each entry make_dependencies keeps.
  std::optional<RequiredList> names;  // array form
  const SchemaNode* node = nullptr;   // schema form
};

class Dependencies final : public KeywordOf<Dependencies> {
 public:
  Dependencies(std::string_view location, std::span<const Dependency> dependencies)
      : location_(location), dependencies_(dependencies) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_object()) return not_applicable<kTrace>(ctx, at, location_, instance);
    bool valid = true;
    for (const Dependency& dependency : dependencies_) {
      // An absent trigger means the entry is skipped and reports no event.
      if (instance.find(dependency.name) == nullptr) continue;
      // Both forms evaluate the whole object at the object's location, not at the trigger member.
      bool ok = dependency.names ? dependency.names->eval_object<kTrace>(ctx, instance, at)
                                 : dependency.node->eval<kTrace>(ctx, instance, at);
      if constexpr (!kTrace) {
        if (!ok) return false;
      }
      if (!ok) valid = false;
    }
    if constexpr (kTrace) ctx.emit(at, location_, outcome_of(valid), instance);
    return valid;
  }

  // Only the schema form adds annotations, and only when its trigger is present.
  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    if (!instance.is_object()) return;
    for (const Dependency& dependency : dependencies_) {
      if (dependency.node != nullptr && instance.find(dependency.name) != nullptr) {
        dependency.node->collect(ctx, instance, out);
      }
    }
  }

 private:
  std::string_view location_;
  std::span<const Dependency> dependencies_;
};

// ------------------------------------------------------------------ "propertyNames" (the counts: size_limit.h)

class PropertyNames final : public KeywordOf<PropertyNames> {
 public:
  PropertyNames(std::string_view location, const SchemaNode* node) : location_(location), node_(node) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_object()) return not_applicable<kTrace>(ctx, at, location_, instance);
    bool valid = true;
    // A false schema passes only an empty object. Members are not evaluated, and a single message
    // stands for all of them.
    if (node_->is_false) {
      valid = instance.empty();
    } else {
      for (const JsonMember& member : instance.members()) {
        // The key is wrapped as a string value and evaluated at the object's own location.
        JsonValue name = JsonValue::string(member.key);
        bool ok = node_->eval<kTrace>(ctx, name, at);
        if constexpr (!kTrace) {
          if (!ok) return false;
        }
        if (!ok) valid = false;
      }
    }
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid && node_->is_false) ctx.fail(at, location_, [] { return std::string("No property name is allowed"); });
    }
    return valid;
  }

 private:
  std::string_view location_;
  const SchemaNode* node_;
};

// ------------------------------------------------------------------ "unevaluatedProperties"

class UnevaluatedProperties final : public KeywordOf<UnevaluatedProperties> {
 public:
  // `owner_` is the schema node holding this keyword. Its other keywords decide which members are
  // already evaluated.
  UnevaluatedProperties(std::string_view location, const SchemaNode* owner, const SchemaNode* node)
      : location_(location), owner_(owner), node_(node) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_object()) return not_applicable<kTrace>(ctx, at, location_, instance);
    Evaluated evaluated;
    // Leaves this keyword out, since its own collect marks every member.
    owner_->collect_except(this, ctx, instance, evaluated);
    bool valid = true;
    auto members = instance.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Members marked by any sibling (properties, patterns, applicators) are skipped, and only
      // the rest reach `node_`.
      if (evaluated.has_property(i)) continue;
      [[maybe_unused]] InstanceLocation child;
      const InstanceLocation* child_at = nullptr;
      if constexpr (kTrace) {
        child = at->child(std::string_view(members[i].key));
        child_at = &child;
      }
      bool ok = node_->eval<kTrace>(ctx, members[i].value, child_at);
      if constexpr (!kTrace) {
        if (!ok) return false;
      }
      if (!ok) {
        valid = false;
        // Traced, each failing member adds one message naming its key.
        ctx.fail(at, location_, [&] {
          return fmt::format("Unevaluated properties are not allowed ('{}' was unexpected)", members[i].key);
        });
      }
    }
    if constexpr (kTrace) ctx.emit(at, location_, outcome_of(valid), instance);
    return valid;
  }

  // Once this keyword exists, every member counts as evaluated for an enclosing
  // "unevaluatedProperties".
  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (instance.is_object()) out.all_properties = true;
  }

 private:
  std::string_view location_;
  const SchemaNode* owner_;
  const SchemaNode* node_;
};

// ------------------------------------------------------------------ factories

void make_properties(KeywordBuild& build) {
  // Builds nothing when a false or schema "additionalProperties" is present.
  if (has_additional_check(build)) return;  // the "additionalProperties" group checks them
  std::optional<std::span<const Property>> properties = compile_properties(build, build.value());
  if (!properties) return;
  // With the fused form, "required" builds nothing itself (make_required), so this keyword reports
  // for both.
  if (is_properties_required_pair(build)) {
    RequiredList required(build, build.location("required"), *build.sibling("required"));
    std::vector<std::uint8_t> positions;
    for (std::string_view name : required.names) {
      const Property* property = find_property(*properties, name);
      // A required name's index among the declared properties. A name not declared, or one at or
      // beyond kPresenceBits, gets kNotNoted. With properties a, b, c and "required": ["c","x"],
      // the positions are 2 and kNotNoted.
      const std::size_t position = property == nullptr ? kPresenceBits : std::size_t(property - properties->data());
      positions.push_back(position < kPresenceBits ? std::uint8_t(position) : RequiredList::kNotNoted);
    }
    build.add<PropertiesWithRequired>(build.location(), build.location_number(build.location()), *properties, required,
                                      build.take(positions));
    return;
  }
  build.add<Properties>(build.location(), build.location_number(build.location()), *properties);
}

void make_pattern_properties(KeywordBuild& build) {
  if (has_additional_check(build)) return;
  std::optional<std::span<const Pattern>> patterns = compile_patterns(build, build.value());
  if (!patterns) return;
  build.add<PatternProperties>(build.location(), *patterns);
}

void make_additional_properties(KeywordBuild& build) {
  // true checks nothing and only marks every member evaluated, so "properties" and
  // "patternProperties" keep their own keywords.
  if (is_true(build.value())) {
    build.annotate<AnnotatesAll>(true, false);
    return;
  }
  AdditionalPropertiesGroup::Parts parts;
  parts.location = build.location();
  // false leaves `additional` null, which the group reads as "no additional member allowed".
  if (!(build.value().is_bool() && !build.value().as_bool())) {
    parts.additional = build.subschema(build.value(), {"additionalProperties"});
    if (parts.additional == nullptr) return;
  }
  // The group compiles the siblings itself, since their own factories stepped aside. A compile
  // failure in either adds no group.
  if (const JsonValue* properties = build.sibling("properties")) {
    std::optional<std::span<const Property>> compiled = compile_properties(build, *properties);
    if (!compiled) return;
    parts.has_properties = true;
    parts.properties_location = build.location("properties");
    parts.properties = *compiled;
  }
  if (const JsonValue* patterns = build.sibling("patternProperties")) {
    std::optional<std::span<const Pattern>> compiled = compile_patterns(build, *patterns);
    if (!compiled) return;
    parts.has_patterns = true;
    parts.patterns_location = build.location("patternProperties");
    parts.patterns = *compiled;
  }
  if (is_single_required_in_group(build)) {
    parts.required_name = (*build.sibling("required"))[0].as_string();
    parts.required_location = build.location("required");
  }
  build.add<AdditionalPropertiesGroup>(parts);
}

void make_required(KeywordBuild& build) {
  // Leaves "required" to the group or the fused keyword when they already check it. A non-array
  // value adds nothing.
  if (is_single_required_in_group(build) || is_properties_required_pair(build)) return;
  if (!build.value().is_array()) return;
  build.add<Required>(RequiredList(build, build.location(), build.value()));
}

// Shared by "dependencies", "dependentRequired" and "dependentSchemas", told apart by
// build.name(). A non-object value adds nothing.
void make_dependencies(KeywordBuild& build) {
  if (!build.value().is_object()) return;
  std::string_view location = build.location();
  std::vector<Dependency> dependencies;
  for (const JsonMember& member : build.value().members()) {
    Dependency dependency;
    dependency.name = member.key;
    dependency.location = build.child_location(location, member.key);
    // An array value means a list of required names, except under "dependentSchemas".
    bool array_form = member.value.is_array() && build.name() != "dependentSchemas";
    if (array_form) {
      dependency.names.emplace(build, dependency.location, member.value);
    } else if (build.name() == "dependentRequired") {
      continue;
    } else {
      // Any entry whose schema fails to compile stops the keyword, and no Dependencies is added.
      dependency.node = build.subschema(member.value, {build.name(), member.key});
      if (dependency.node == nullptr) return;
    }
    dependencies.push_back(dependency);
  }
  build.add<Dependencies>(location, build.take(dependencies));
}

void make_property_names(KeywordBuild& build) {
  const SchemaNode* node = build.subschema(build.value(), {"propertyNames"});
  if (node == nullptr) return;
  // "propertyNames": true compiles to an empty node and adds nothing. A false node or a schema
  // with keywords is kept.
  if (!node->is_false && node->keywords.empty() && build.value().is_bool()) return;  // true
  build.add<PropertyNames>(build.location(), node);
}

template <bool kMax>
void make_property_count(KeywordBuild& build) {
  // A value read_count rejects adds no limit.
  std::optional<std::uint64_t> limit = read_count(build.value());
  if (!limit) return;
  build.add<SizeLimit<JsonKind::object>>(build.location(), *limit, kMax);
}

// The subschema is compiled first, even for true, which then only marks every member evaluated.
void make_unevaluated_properties(KeywordBuild& build) {
  const SchemaNode* node = build.subschema(build.value(), {"unevaluatedProperties"});
  if (node == nullptr) return;
  if (is_true(build.value())) {
    build.annotate<AnnotatesAll>(true, false);
    return;
  }
  // The owner is the node this keyword is built in, whose other keywords supply the evaluated
  // members at run time.
  build.add<UnevaluatedProperties>(build.location(), build.site().node, node);
}

}  // namespace

// Registers the object keywords. One factory serves all three dependency keywords.
void add_object_factories(KeywordFactories& factories) {
  factories.add(SchemaKeyword::properties, &make_properties);
  factories.add(SchemaKeyword::pattern_properties, &make_pattern_properties);
  factories.add(SchemaKeyword::additional_properties, &make_additional_properties);
  factories.add(SchemaKeyword::required, &make_required);
  factories.add(SchemaKeyword::min_properties, &make_property_count<false>);
  factories.add(SchemaKeyword::max_properties, &make_property_count<true>);
  factories.add(SchemaKeyword::dependencies, &make_dependencies);
  factories.add(SchemaKeyword::dependent_required, &make_dependencies);
  factories.add(SchemaKeyword::dependent_schemas, &make_dependencies);
  factories.add(SchemaKeyword::property_names, &make_property_names);
  factories.add(SchemaKeyword::unevaluated_properties, &make_unevaluated_properties);
}

}  // namespace lumivore::jsonschema
