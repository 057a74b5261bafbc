#include "core/json_writer.h"
#include "core/number_text.h"
#include "jsonschema/keywords/keywords.h"

namespace lumivore::jsonschema {
namespace {

// Keywords without a factory are read by another one ("then" and "else" by "if", "minContains" and
// "maxContains" by "contains") or evaluated only by drafts the validator does not compile
// ("$recursiveRef").
const KeywordFactories& all_factories() {
  static const KeywordFactories factories = [] {
    KeywordFactories f;
    add_reference_factories(f);
    add_logic_factories(f);
    add_object_factories(f);
    add_array_factories(f);
    add_value_factories(f);
    add_openapi_factories(f);
    return f;
  }();
  return factories;
}

// The draft's keywords, by the vocabulary's rows.
KeywordTable make_table(Draft draft, bool openapi) {
  KeywordTable table;
  for (const KeywordRow& row : kKeywordRows) {
    if (!draft_evaluates(draft, row.keyword) || (row.openapi && !openapi)) continue;
    if (const KeywordFactory factory = all_factories()[row.keyword]) table.emplace(row.name, factory);
  }
  return table;
}

}  // namespace

const KeywordTable& keyword_table(Draft draft, bool openapi) {
  static const KeywordTable draft4 = make_table(Draft::draft4, true);
  static const KeywordTable draft4_plain = make_table(Draft::draft4, false);
  static const KeywordTable draft2020 = make_table(Draft::draft2020_12, true);
  static const KeywordTable draft2020_plain = make_table(Draft::draft2020_12, false);
  if (draft == Draft::draft4) return openapi ? draft4 : draft4_plain;
  return openapi ? draft2020 : draft2020_plain;
}

std::string describe_kind(const JsonValue& instance) {
  std::string text = write_json(instance);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

std::optional<std::uint64_t> read_count(const JsonValue& value) {
  if (!value.is_number() || !value.is_integral_number()) return std::nullopt;
  std::string_view text = value.number_text();
  if (text.starts_with('-')) return text == "-0" ? std::optional<std::uint64_t>(0) : std::nullopt;
  double d = number_text_to_double(text);
  if (d >= 1.8e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(d);
}

}  // namespace lumivore::jsonschema
