// The declared properties of a "properties" keyword and the walk over them (internal to the
// validator): keywords_object.cpp compiles and runs them; the traced walk is written over the sink's
// class, like a node's loop (trace_loop.h), so that a final sink's events there are direct calls.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "core/json_value.h"
#include "jsonschema/eval_context.h"
#include "jsonschema/schema_node.h"

namespace lumivore::jsonschema {

struct Property {
  std::string_view name;
  const SchemaNode* node;
  std::string_view location;  // the node's (so its number is the node's)
};

// Byte order of two names, eight bytes at a time (read big-endian, so that integer order is byte
// order): declared names and member keys are mostly equal or differ early, and long names are common.
inline int compare_names(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The members of an object that declared properties name, found by walking both together (both
// are sorted by bytes): ask for the names in their byte order.
class DeclaredMembers {
 public:
  explicit DeclaredMembers(std::span<const JsonMember> members) : members_(members) {}

  // The member named `name`, or nullptr. REQUIRES: `name` follows the names asked before.
  const JsonMember* find(std::string_view name) {
    while (next_ < members_.size()) {
      const int order = compare_names(members_[next_].key, name);
      if (order < 0) {
        ++next_;
        continue;
      }
      return order == 0 ? &members_[next_] : nullptr;
    }
    return nullptr;
  }

 private:
  std::span<const JsonMember> members_;
  std::size_t next_ = 0;
};

// Calls visit(property, member or nullptr) for each declared property in order; stops when visit
// returns false.
template <class Visit>
void walk_declared(std::span<const Property> properties, std::span<const JsonMember> members, Visit&& visit) {
  DeclaredMembers declared(members);
  for (const Property& property : properties) {
    if (!visit(property, declared.find(property.name))) return;
  }
}

// Declared properties the traced walk notes as present, by position (kPresenceBits first): "required"
// beside "properties" reads its names there instead of searching the object again.
inline constexpr std::size_t kPresenceBits = 64;

// The traced walk of `properties` over `object`, reporting to the context's sink as a `Sink`: each
// present member's node and its event, each absent one's not_applicable, then the closing event at
// `location` (numbered `location_number`). Notes the present properties in `present` when given.
template <class Sink>
bool trace_declared(EvalContext& ctx, const JsonValue& object, const InstanceLocation* at,
                    std::span<const Property> properties, std::string_view location, std::uint32_t location_number,
                    std::uint64_t* present) {
  constexpr EvaluationOutcome kNotApplicable = EvaluationOutcome::not_applicable;
  bool valid = true;
  bool any_present = false;
  std::size_t position = 0;
  KeywordEvent event{at, {}, kNotApplicable, &object, kNoMember};
  // A loop of its own, not walk_declared's visit: this frame's state then stays in registers, where
  // a visit reached it through its closure whenever the compiler kept the walk out of line.
  DeclaredMembers declared(object.members());
  for (const Property& property : properties) {
    const JsonMember* member = declared.find(property.name);
    const std::size_t at_position = position++;
    if (member == nullptr) {
      emit_to<Sink>(ctx, event, property.location, kNotApplicable, property.node->location_number);
      continue;
    }
    any_present = true;
    if (present != nullptr && at_position < kPresenceBits) *present |= std::uint64_t{1} << at_position;
    InstanceLocation child = at->child(std::string_view(property.name));
    bool ok = traced_type_leaf<Sink>(*property.node, ctx, member->value, &child) ||
              property.node->eval<true>(ctx, member->value, &child);
    KeywordEvent member_event{&child, {}, kNotApplicable, &member->value, kNoMember};
    emit_to<Sink>(ctx, member_event, property.location, outcome_of(ok), property.node->location_number);
    if (!ok) valid = false;
  }
  emit_to<Sink>(ctx, event, location, any_present ? outcome_of(valid) : kNotApplicable, location_number);
  return valid;
}

}  // namespace lumivore::jsonschema
