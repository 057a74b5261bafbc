#include "openapi/decode/form_bodies.h"

#include <variant>

#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "core/utf8.h"
#include "multipart/multipart_parser.h"
#include "multipart/part.h"
#include "openapi/decode/scalar_coercion.h"
#include "url/percent_encoding.h"

namespace lumivore::openapi {

namespace {

// `raw` as a form component: "+" a space, percent-escapes decoded, invalid UTF-8 replaced. A
// component that needs none of that is returned as it is; otherwise the result lives in `out`.
std::string_view decode_form_component(std::string_view raw, std::string& out, std::string& scratch) {
  if (raw.find_first_of("+%") == std::string_view::npos) {
    if (is_valid_utf8(raw)) return raw;
    out.clear();
    append_utf8_lossy(out, raw);
    return out;
  }
  scratch.assign(raw);
  for (char& c : scratch) {
    if (c == '+') c = ' ';
  }
  out.clear();
  url::append_percent_decoded(out, scratch);
  repair_utf8(out);
  return out;
}

// The properties of a form body's schema, after one local "$ref"; nullptr when there are none.
const JsonValue* form_properties(const JsonValue& schema) {
  const JsonValue* properties = resolve_property_ref(schema).find("properties");
  return properties != nullptr && properties->is_object() ? properties : nullptr;
}

// A text field coerced by its property schema and hints, or as an undeclared field.
JsonValue coerce_field(std::string_view name, std::string_view text, const JsonValue* properties,
                       const kwtally::FormPropertyHints& property_hints) {
  if (properties != nullptr) {
    if (const JsonValue* property = properties->find(name)) {
      auto hint = property_hints.find(name);
      return coerce_value(text, hint != property_hints.end() ? hint->second : hints_for_schema(*property), *property);
    }
  }
  return coerce_value(text, kwtally::DecodingHints::catch_all(), empty_schema());
}

bool is_json_part(const multipart::Part& part) {
  if (!part.content_type) return false;
  std::optional<http::MediaType> media = http::parse_media_type(part.content_type->view());
  if (!media) return false;
  http::MediaTypeParts parts = http::media_type_parts(*media);
  return http::is_json_media_type(parts.type, parts.subtype);
}

}  // namespace

std::optional<JsonValue> parse_json_body(std::string_view body) {
  JsonReadResult read = read_json(body, kMaxBodyJsonDepth);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

std::optional<std::string_view> find_boundary_param(const http::MediaType& media) noexcept {
  return media.param("boundary");
}

const JsonValue& resolve_property_ref(const JsonValue& schema) {
  const JsonValue* ref = schema.find("$ref");
  if (ref == nullptr || !ref->is_string()) return schema;
  std::string_view pointer = ref->as_string();
  while (!pointer.empty() && pointer.front() == '#') pointer.remove_prefix(1);
  const JsonValue* target = resolve_pointer(schema, pointer);
  return target != nullptr ? *target : schema;
}

JsonValue decode_multipart_body(std::string_view body, std::string_view boundary, const JsonValue& schema,
                                const kwtally::FormPropertyHints& property_hints) {
  const JsonValue* properties = form_properties(schema);
  std::vector<JsonMember> members;
  multipart::MultipartParser parser(body, boundary);
  while (true) {
    multipart::NextPart next = parser.next_part();
    multipart::Part* part = std::get_if<multipart::Part>(&next);
    if (part == nullptr) break;  // the end, or a malformed part: keep what was read
    if (!part->name) continue;
    // Member names are JSON text: a name that is not UTF-8 is read with replacements.
    std::string name(multipart::RepairedText(*part->name).view());
    if (is_json_part(*part)) {
      if (std::optional<JsonValue> value = parse_json_body(part->body)) {
        members.push_back({std::move(name), std::move(*value)});
        continue;
      }
    }
    const multipart::RepairedText text(part->body);
    JsonValue value = coerce_field(name, text.view(), properties, property_hints);
    members.push_back({std::move(name), std::move(value)});
  }
  return JsonValue::object(std::move(members));
}

JsonValue decode_urlencoded_body(std::string_view body, const JsonValue& schema,
                                 const kwtally::FormPropertyHints& property_hints) {
  const JsonValue* properties = form_properties(schema);
  std::vector<JsonMember> members;
  FormPairReader reader(body);
  while (std::optional<FormPairReader::Pair> pair = reader.next()) {
    members.push_back({std::string(pair->name), coerce_field(pair->name, pair->value, properties, property_hints)});
  }
  return JsonValue::object(std::move(members));
}

std::optional<FormPairReader::RawPair> FormPairReader::next_raw() noexcept {
  while (!rest_.empty()) {
    const std::size_t amp = rest_.find('&');
    const std::string_view piece = rest_.substr(0, amp);
    rest_ = amp == std::string_view::npos ? std::string_view() : rest_.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    return RawPair{piece.substr(0, eq), eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1)};
  }
  return std::nullopt;
}

std::optional<FormPairReader::Pair> FormPairReader::next() {
  const std::optional<RawPair> raw = next_raw();
  if (!raw) return std::nullopt;
  const std::string_view name = decode_form_component(raw->name, name_, scratch_);
  return Pair{name, decode_form_component(raw->value, value_, scratch_)};
}

std::optional<std::string_view> FormPairReader::next_value_of(std::string_view name) {
  while (const std::optional<RawPair> raw = next_raw()) {
    // Only the names are decoded while searching; the value only of the pair that matches.
    if (decode_form_component(raw->name, name_, scratch_) == name) {
      return decode_form_component(raw->value, value_, scratch_);
    }
  }
  return std::nullopt;
}

std::vector<std::string> form_field_values(std::string_view body, std::string_view field) {
  std::vector<std::string> values;
  FormPairReader reader(body);
  while (std::optional<std::string_view> value = reader.next_value_of(field)) values.emplace_back(*value);
  return values;
}

}  // namespace lumivore::openapi
