// "minItems" / "maxItems" and "minProperties" / "maxProperties": one keyword class for both pairs,
// since they differ only in the kind of instance they count and in their message.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

#include "jsonschema/keywords/keywords.h"

namespace lumivore::jsonschema {

// The number of items (kKind array) or properties (kKind object) against `limit`, a bound from above
// when `is_max`, else from below; any other instance is not applicable.
template <JsonKind kKind>
class SizeLimit final : public KeywordOf<SizeLimit<kKind>> {
  static_assert(kKind == JsonKind::array || kKind == JsonKind::object);

 public:
  SizeLimit(std::string_view location, std::uint64_t limit, bool is_max)
      : location_(location), limit_(limit), is_max_(is_max) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (instance.kind() != kKind) return not_applicable<kTrace>(ctx, at, location_, instance);
    const std::uint64_t count = instance.size();
    const bool valid = is_max_ ? count <= limit_ : count >= limit_;
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid) ctx.fail(at, location_, [&] { return message(); });
    }
    return valid;
  }

 private:
  std::string message() const {
    if constexpr (kKind == JsonKind::array) {
      return fmt::format("Array is {} than allowed ({} items)", is_max_ ? "longer" : "shorter", limit_);
    } else {
      return fmt::format("Object has {} properties than allowed ({})", is_max_ ? "more" : "fewer", limit_);
    }
  }

  std::string_view location_;
  std::uint64_t limit_;
  bool is_max_;
};

}  // namespace lumivore::jsonschema
