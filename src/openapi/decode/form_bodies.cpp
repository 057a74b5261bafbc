#include "openapi/decode/form_bodies.h"

#include <unordered_map>
#include <variant>

#include "core/json_reader.h"
#include "kwtally/schema_ref.h"
#include "multipart/multipart_parser.h"
#include "multipart/part.h"
#include "openapi/decode/exploded_query.h"
#include "openapi/decode/scalar_coercion.h"

namespace lumivore::openapi {

namespace {

// The properties of a form body's schema, after its local "$ref"s, with those of its "allOf" parts
// (decoding_schema, which may fill `storage`); nullptr when there are none.
const JsonValue* form_properties(const JsonValue& schema, JsonValue& storage) {
  const JsonValue& resolved = decoding_schema(schema, schema, storage);
  const JsonValue* properties = resolved.is_object() ? resolved.find("properties") : nullptr;
  return properties != nullptr && properties->is_object() ? properties : nullptr;
}

// The hints a field is coerced with: its entry of the property hints, else those of its property
// schema (resolved); the catch-all hints for an undeclared field (`property` null).
DecodingHints field_hints(std::string_view name, const JsonValue* property, const FormPropertyHints& property_hints,
                          const JsonValue& root) {
  if (property == nullptr) return DecodingHints::catch_all();
  auto hint = property_hints.find(name);
  return hint != property_hints.end() ? hint->second : hints_for_schema(*property, root);
}

// A field whose every occurrence is an item of one array: a declared property whose schema admits
// arrays, with the default encoding (style form, explode true), as an exploded query array is.
bool collects_repeats(const JsonValue* property, const DecodingHints& hints) {
  return property != nullptr && hints.types.contains(JsonTypeSet::kArray) && hints.style == StyleCode::form &&
         hints.explode;
}

// Whether a field's occurrences form an array however often it is given: repeated and collecting, or
// a single text for a property that admits arrays but no string (one text cannot be read as anything
// else; a property that also admits a string keeps its own reading of a single value). A single JSON
// part is already a value of its own: it is used as parsed, never wrapped.
bool reads_as_array(std::size_t occurrences, bool single_is_json, const JsonValue* property,
                    const DecodingHints& hints) {
  if (!collects_repeats(property, hints)) return false;
  if (occurrences > 1) return true;
  return !single_is_json && !hints.types.contains(JsonTypeSet::kString);
}

// The fields of one form body in body order, grouped by name, turned into the body's Object at the
// end: a field that reads_as_array is the Array of all its values, texts coerced as items
// (decode_value_list); any other field is its last value (a text coerced by the field's hints and
// property schema, a JSON part as parsed).
class FormFields {
 public:
  FormFields(const JsonValue& schema, const FormPropertyHints& property_hints)
      : root_(schema), properties_(form_properties(schema, merged_)), property_hints_(property_hints) {}

  void add_text(std::string_view name, std::string_view text) { field(name).push_back(Value{std::string(text), {}}); }
  void add_json(std::string_view name, JsonValue value) { field(name).push_back(Value{{}, std::move(value)}); }

  JsonValue finish() {
    std::vector<JsonMember> members;
    members.reserve(fields_.size());
    for (Field& f : fields_) {
      JsonValue value = value_of(f);  // reads f.name: before the name moves
      members.push_back({std::move(f.name), std::move(value)});
    }
    return JsonValue::object(std::move(members));
  }

 private:
  struct Value {
    std::string text;
    std::optional<JsonValue> json;  // a JSON part's parsed value; `text` is unused then
  };
  struct Field {
    std::string name;
    std::vector<Value> values;
  };

  std::vector<Value>& field(std::string_view name) {
    auto [it, inserted] = index_.try_emplace(std::string(name), fields_.size());
    if (inserted) fields_.push_back(Field{std::string(name), {}});
    return fields_[it->second].values;
  }

  JsonValue value_of(Field& f) const {
    const JsonValue* property = properties_ != nullptr ? properties_->find(f.name) : nullptr;
    // A property that is a reference is read as the schema it names.
    if (property != nullptr) property = &kwtally::follow_local_refs(*property, root_);
    const DecodingHints hints = field_hints(f.name, property, property_hints_, root_);
    if (reads_as_array(f.values.size(), f.values.front().json.has_value(), property, hints)) {
      std::vector<std::string_view> texts;
      texts.reserve(f.values.size());
      bool any_json = false;
      for (const Value& v : f.values) {
        texts.push_back(v.text);
        any_json = any_json || v.json.has_value();
      }
      JsonValue list = decode_value_list(texts, *property, root_);
      if (!any_json) return list;
      std::vector<JsonValue> items(list.elements().begin(), list.elements().end());
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (f.values[i].json) items[i] = std::move(*f.values[i].json);
      }
      return JsonValue::array(std::move(items));
    }
    Value& last = f.values.back();
    if (last.json) return std::move(*last.json);
    return coerce_value(last.text, hints, property != nullptr ? *property : empty_schema(), root_);
  }

  const JsonValue& root_;
  JsonValue merged_;  // the schema with its "allOf" parts taken in, when they add properties
  const JsonValue* properties_;
  const FormPropertyHints& property_hints_;
  std::vector<Field> fields_;
  std::unordered_map<std::string, std::size_t> index_;
};

bool is_json_part(const multipart::Part& part) {
  if (!part.content_type) return false;
  const http::MediaTypeResult media = http::parse_media_type(part.content_type->view());
  if (!media.ok()) return false;
  http::MediaTypeParts parts = http::media_type_parts(media.value());
  return http::is_json_media_type(parts.type, parts.subtype);
}

}  // namespace

std::optional<JsonValue> parse_json_body(std::string_view body) {
  JsonReadResult read = read_json(body, kMaxBodyJsonDepth);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value());
}

std::optional<std::string_view> find_boundary_param(const http::MediaType& media) noexcept {
  return media.param("boundary");
}

JsonValue decode_multipart_body(std::string_view body, std::string_view boundary, const JsonValue& schema,
                                const FormPropertyHints& property_hints) {
  FormFields fields(schema, property_hints);
  multipart::MultipartParser parser(body, boundary);
  while (true) {
    multipart::NextPart next = parser.next_part();
    multipart::Part* part = std::get_if<multipart::Part>(&next);
    if (part == nullptr) break;  // the end, or a malformed part: keep what was read
    if (!part->name) continue;
    // Member names are JSON text: a name that is not UTF-8 is read with replacements.
    const RepairedText name(*part->name);
    if (is_json_part(*part)) {
      if (std::optional<JsonValue> value = parse_json_body(part->body)) {
        fields.add_json(name.view(), std::move(*value));
        continue;
      }
    }
    fields.add_text(name.view(), RepairedText(part->body).view());
  }
  return fields.finish();
}

JsonValue decode_urlencoded_body(std::string_view body, const JsonValue& schema,
                                 const FormPropertyHints& property_hints) {
  FormFields fields(schema, property_hints);
  FormPairReader reader(body);
  while (std::optional<FormPairReader::Pair> pair = reader.next()) fields.add_text(pair->name, pair->value);
  return fields.finish();
}

std::vector<std::string> form_field_values(std::string_view body, std::string_view field) {
  std::vector<std::string> values;
  FormPairReader reader(body);
  while (std::optional<std::string_view> value = reader.next_value_of(field)) values.emplace_back(*value);
  return values;
}

}  // namespace lumivore::openapi
