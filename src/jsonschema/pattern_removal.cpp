#include "jsonschema/pattern_removal.h"

#include "core/internal_stop.h"
#include "core/json_pointer.h"

namespace lumivore::jsonschema {
namespace {

constexpr std::string_view kPatternSuffix = "/pattern";

// The value at `pointer` inside `root`, for writing; nullptr when there is none.
JsonValue* resolve_pointer_mut(JsonValue& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer[0] != '/') return nullptr;
  JsonValue* value = &root;
  std::size_t start = 1;
  while (true) {
    std::size_t slash = pointer.find('/', start);
    std::string_view raw = pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::optional<std::string> segment = unescape_pointer_segment(raw);
    if (!segment) return nullptr;
    if (value->is_object()) {
      value = value->find_mut(*segment);
    } else if (value->is_array()) {
      std::optional<std::size_t> index = parse_pointer_index(*segment);
      if (!index || *index >= value->size()) return nullptr;
      value = &value->element_mut(*index);
    } else {
      return nullptr;
    }
    if (value == nullptr) return nullptr;
    if (slash == std::string_view::npos) return value;
    start = slash + 1;
  }
}

void restore(JsonValue& schema, const std::vector<RemovedPattern>& removed) {
  for (const RemovedPattern& pair : removed) {
    std::string_view holder(pair.location);
    holder.remove_suffix(kPatternSuffix.size());
    JsonValue* object = resolve_pointer_mut(schema, holder);
    if (object != nullptr && object->is_object()) object->set("pattern", pair.value);
  }
}

}  // namespace

PatternRemovalResult compile_removing_invalid_patterns(JsonValue& schema, const ValidatorOptions& options) {
  PatternRemovalResult result;
  while (true) {
    CompileResult attempt = compile_validator(schema, options);
    if (attempt.ok()) {
      restore(schema, result.removed);
      result.validator = std::move(attempt.validator);
      return result;
    }
    ++result.attempts;
    const std::string& location = attempt.error->location;
    if (location.ends_with(kPatternSuffix)) {
      std::string_view holder(location);
      holder.remove_suffix(kPatternSuffix.size());
      JsonValue* object = resolve_pointer_mut(schema, holder);
      if (object == nullptr) internal_stop("Value does not exist");
      if (object->is_object()) {
        if (const JsonValue* pattern = object->find("pattern")) {
          result.removed.push_back(RemovedPattern{location, *pattern});
          object->erase("pattern");
          continue;
        }
      }
    }
    if (result.attempts >= kMaxCompileAttempts) {
      result.error = std::move(attempt.error);
      return result;
    }
  }
}

}  // namespace lumivore::jsonschema
