// How a check finds, decodes and counts a value.
//
// check_parameter dispatches on the parameter's form (OpenAPI 3 parameter or body model, Swagger 2.0
// parameter or body) and then on its location. Every branch takes the same three steps:
//  1. Find the raw text: the path capture of its name (through the remap, percent-decoded, refused
//     when that gives no UTF-8), the first query value of the name (the query was taken apart once
//     per interaction), the header, the first cookie of the name in the "cookie" header, or the body.
//     A branch that finds nothing returns here: a parameter the request does not carry is no hit.
//  2. Decode it. A single text becomes candidate readings (scalar_coercion.h): a text that fits
//     several of the schema's types gives each reading, so "1" under boolean-or-integer exercises
//     the schema both ways. Values that need every text of a name (exploded and deepObject queries,
//     "multi" collections) are assembled into one value from all of them (exploded_query.h). A body
//     decodes by media type (body_decoding.h): JSON, form-urlencoded and multipart with the model's
//     per-property hints, XML with its XML hints, text and octet streams as text.
//  3. Count. kwtally::count_check validates every candidate with tracing and raises the hits once.
//     A Swagger 2.0 formData value counts by hand instead (count_form_data): a "type": "file"
//     parameter has its "/type" entry marked valid outside the validator, which knows no file type,
//     and the all-complete rule must then be asked again.
// Nothing here fails or reports: a body that decodes to nothing still counts, with no value.
#include "openapi/record/parameter_checks.h"

#include <algorithm>
#include <span>
#include <variant>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"
#include "http/media_type.h"
#include "kwtally/schema_ref.h"
#include "kwtally/validate_traced.h"
#include "multipart/multipart_parser.h"
#include "multipart/part.h"
#include "openapi/decode/body_decoding.h"
#include "openapi/decode/delimited_values.h"
#include "openapi/decode/exploded_query.h"
#include "openapi/decode/form_bodies.h"
#include "openapi/decode/query_parameters.h"
#include "openapi/decode/scalar_coercion.h"
#include "openapi/record/operation_maps.h"
#include "url/percent_encoding.h"
#include "xml/xml_hints.h"

namespace lumivore::openapi {

namespace {

// Where a check's counts go: the plan of the interaction, into the map of the checked parameter,
// stamped with the interaction's timestamp.
struct Tally {
  kwtally::CountPlan& plan;
  kwtally::CountTarget target;
  double timestamp;
};

void count(const SchemaModel& model, std::span<const JsonValue> values, const Tally& tally) {
  kwtally::plan_check(tally.plan, tally.target, model.keyword_map, model.binding(), values, model.validator,
                      tally.timestamp);
}

void count_one(const SchemaModel& model, const JsonValue& value, const Tally& tally) {
  count(model, std::span<const JsonValue>(&value, 1), tally);
}

bool admits(const DecodingHints& hints, std::uint8_t type) noexcept { return hints.types.contains(type); }

// The name a path parameter is captured under: its image in the remap when there is one.
std::string_view captured_name(std::string_view name, const ParameterRemap* remap) {
  if (remap != nullptr) {
    auto it = remap->find(std::string(name));
    if (it != remap->end()) return it->second;
  }
  return name;
}

// The percent-decoded path value, or nullopt when it is not UTF-8 after decoding. Kept in
// `storage` only when decoding changed something.
std::optional<std::string_view> decoded_path_value(std::string_view raw, std::string& storage) {
  std::string_view text = raw;
  if (raw.find('%') != std::string_view::npos) {
    storage.clear();
    url::append_percent_decoded(storage, raw);
    text = storage;
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The path value of `name`, found (the first capture of that name, byte for byte) and decoded;
// nullopt when the check has no value.
std::optional<std::string_view> path_value(const PathCaptures* path_parameters, std::string_view name,
                                           const ParameterRemap* remap, std::string& storage) {
  if (path_parameters == nullptr) return std::nullopt;
  std::optional<std::string_view> raw = path_parameters->find(captured_name(name, remap));
  if (!raw) return std::nullopt;
  return decoded_path_value(*raw, storage);
}

bool is_cookie_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_cookie_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_cookie_space(text.back())) text.remove_suffix(1);
  return text;
}

// The value of the first cookie named exactly `name` in a "cookie" header value.
std::optional<std::string_view> find_cookie(std::string_view header, std::string_view name) noexcept {
  while (true) {
    const std::size_t semicolon = header.find(';');
    std::string_view piece = header.substr(0, semicolon);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && trim(piece.substr(0, eq)) == name) return trim(piece.substr(eq + 1));
    if (semicolon == std::string_view::npos) return std::nullopt;
    header.remove_prefix(semicolon + 1);
  }
}

// Decodes the body (when the content type parses) and counts the check whether or not a value came.
void count_body(const SchemaModel& model, const http::MediaType* content_type, std::string_view body,
                const FormPropertyHints& property_hints, const xml::XmlHints& xml_hints, const Tally& tally) {
  std::optional<JsonValue> value;
  if (content_type != nullptr) {
    const RequestBodyReading request{model.schema, property_hints};
    value = decode_body(*content_type, body, xml_hints, &request);
  }
  if (value) {
    count_one(model, *value, tally);
  } else {
    count(model, {}, tally);
  }
}

// ---------------------------------------------------------------- OpenAPI 3

void check_query_deep_object(const OpenApi3Parameter& p, const QueryParameters& query, const Tally& tally) {
  const QueryGroup* group = query.group(p.name);
  if (group == nullptr) return;
  JsonValue storage;
  const JsonValue* properties = decoding_schema(p.schema, p.schema, storage).find("properties");
  if (properties != nullptr && !properties->is_object()) properties = nullptr;
  std::vector<JsonMember> members;
  members.reserve(group->keys.size());
  for (const QueryGroupKey& key : group->keys) {
    const JsonValue* property = properties != nullptr ? properties->find(key.key) : nullptr;
    const JsonValue& property_schema =
        property != nullptr ? kwtally::follow_local_refs(*property, p.schema) : empty_schema();
    DecodingHints hints = hints_for_schema(property_schema, p.schema);
    hints.style = StyleCode::deep_object;
    JsonValue value;
    if (key.values.size() == 1) {
      value = coerce_value(key.values.front(), hints, property_schema, p.schema);
    } else {
      std::vector<JsonValue> items;
      items.reserve(key.values.size());
      for (std::string_view text : key.values) items.push_back(coerce_value(text, hints, property_schema, p.schema));
      value = JsonValue::array(std::move(items));
    }
    members.push_back({std::string(key.key), std::move(value)});
  }
  if (members.empty()) return;
  count_one(p, JsonValue::object(std::move(members)), tally);
}

// The exploded reading of a query parameter; false when the plain reading applies instead.
bool check_query_exploded(const OpenApi3Parameter& p, const QueryParameters& query, const Tally& tally) {
  const StyleCode style = p.style;
  const bool array = admits(p.hints, JsonTypeSet::kArray);
  const bool object = admits(p.hints, JsonTypeSet::kObject);
  if (style == StyleCode::form ? !array && !object : !array) return false;
  if (array) {
    std::span<const std::string_view> values = query.values(p.name);
    if (!values.empty()) {
      count_one(p, decode_value_list(values, p.schema, p.schema), tally);
      return true;
    }
  } else if (style == StyleCode::form) {
    JsonValue storage;
    const JsonValue* properties = decoding_schema(p.schema, p.schema, storage).find("properties");
    if (properties != nullptr && properties->is_object()) {
      JsonValue collected = collect_exploded_object(query, *properties, p.schema);
      if (!collected.empty()) {
        count_one(p, collected, tally);
        return true;
      }
    }
  }
  std::vector<DottedPair> pairs = find_prefixed_query_keys(query, p.name);
  if (!pairs.empty()) count_one(p, nest_dotted_keys(pairs, p.schema, p.schema), tally);
  return true;
}

void check_query_oas3(const OpenApi3Parameter& p, const QueryParameters& query, const Tally& tally) {
  const StyleCode style = p.style;
  if (style == StyleCode::deep_object) {
    check_query_deep_object(p, query, tally);
    return;
  }
  if (p.explode && check_query_exploded(p, query, tally)) return;
  std::optional<std::string_view> text = query.first(p.name);
  if (!text) return;
  CandidateList candidates;
  decode_query_value(*text, parameter_hints(p.hints, p.explode, p.style), p.schema, candidates);
  count(p, candidates.values(), tally);
}

void check_oas3_parameter(const OpenApi3Parameter& p, const PathCaptures* path_parameters,
                          const Interaction& interaction, const QueryParameters& query, const Tally& tally,
                          const ParameterRemap* remap) {
  CandidateList candidates;
  switch (p.location) {
    case ParameterLocation::path: {
      std::string storage;
      std::optional<std::string_view> text = path_value(path_parameters, p.name, remap, storage);
      if (!text) return;
      decode_path_value(*text, parameter_hints(p.hints, p.explode, p.style), p.schema, candidates);
      break;
    }
    case ParameterLocation::query:
      check_query_oas3(p, query, tally);
      return;
    case ParameterLocation::header: {
      std::optional<std::string_view> text = interaction.headers.get(p.name);
      if (!text) return;
      decode_header_value(*text, parameter_hints(p.hints, p.explode, StyleCode::form), p.schema, candidates);
      break;
    }
    case ParameterLocation::cookie: {
      std::optional<std::string_view> header = interaction.headers.get("cookie");
      if (!header) return;
      std::optional<std::string_view> text = find_cookie(*header, p.name);
      if (!text) return;
      decode_cookie_value(*text, parameter_hints(p.hints, p.explode, StyleCode::form), p.schema, candidates);
      break;
    }
    case ParameterLocation::form_data:
    case ParameterLocation::body:
      return;  // not locations of an OpenAPI 3 non-body definition
  }
  count(p, candidates.values(), tally);
}

void check_oas3_body(const OpenApi3Body& body, const Interaction& interaction, const RequestBody& request_body,
                     const Tally& tally) {
  // select_request_body has seen a body and a content type that parses.
  count_body(body, request_body.content_type(), *interaction.body, body.property_hints, body.xml_hints, tally);
}

// ---------------------------------------------------------------- Swagger 2.0

bool is_multi_array(const Swagger2Parameter& p) noexcept {
  return p.collection_format == StyleCode::multi && admits(p.hints, JsonTypeSet::kArray);
}

bool is_file_parameter(const Swagger2Parameter& p) {
  const JsonValue* type = p.schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

// "type": "file" parameters: their "/type" entry counts every formData value as valid, since the
// validator knows no file type.
std::optional<kwtally::EntryIndex> file_marker(const Swagger2Parameter& p) {
  if (!is_file_parameter(p)) return std::nullopt;
  return p.keyword_map.index_of("/type");
}

// Counting a single formData value: validate, mark a file, then stamp and raise hits.
void count_form_data(const Swagger2Parameter& p, std::span<const JsonValue> values, const Tally& tally) {
  kwtally::plan_form_data_check(tally.plan, tally.target, p.keyword_map, p.binding(), values, p.validator,
                                tally.timestamp, file_marker(p));
}

JsonValue value_list(const std::vector<std::string>& texts, const JsonValue& schema) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return decode_value_list(views, schema, schema);
}

void check_form_data(const Swagger2Parameter& p, const Interaction& interaction, const RequestBody& request_body,
                     const Tally& tally) {
  const http::MediaType* content_type = request_body.content_type();
  if (content_type == nullptr) return;  // no body, or no content type that parses
  const std::string_view body = *interaction.body;
  const http::MediaTypeParts parts = http::media_type_parts(*content_type);
  const DecodingHints hints = parameter_hints(p.hints, true, p.collection_format);

  if (parts.type == "application" && parts.subtype == "x-www-form-urlencoded") {
    if (is_multi_array(p)) {
      std::vector<std::string> texts = form_field_values(body, p.name);
      if (texts.empty()) return;
      count_one(p, value_list(texts, p.schema), tally);
      return;
    }
    FormPairReader reader(body);
    std::optional<std::string_view> text = reader.next_value_of(p.name);
    if (!text) return;
    CandidateList candidates;
    if (is_file_parameter(p)) {
      candidates.push_back(JsonValue::string(*text));  // a file's content, as it came
    } else {
      decode_swagger2_value_for_form(*text, hints, p.schema, candidates);
    }
    count_form_data(p, candidates.values(), tally);
    return;
  }

  if (parts.type != "multipart") return;
  std::optional<std::string_view> boundary = find_boundary_param(*content_type);
  if (!boundary) return;
  multipart::MultipartParser parser(body, *boundary);
  const bool multi = is_multi_array(p);
  std::vector<std::string> texts;
  while (true) {
    multipart::NextPart next = parser.next_part();
    const multipart::Part* part = std::get_if<multipart::Part>(&next);
    if (part == nullptr) break;  // the end, or a malformed part: what came before counts
    if (!part->name || *part->name != p.name) continue;
    if (!multi) {
      const RepairedText text(part->body);
      // A file's content is text as it came: no array, number or boolean reading of its bytes.
      const JsonValue value =
          is_file_parameter(p) ? JsonValue::string(text.view()) : coerce_value_for_form(text.view(), hints, p.schema);
      count_form_data(p, std::span<const JsonValue>(&value, 1), tally);
      return;
    }
    texts.emplace_back(RepairedText(part->body).view());
  }
  if (texts.empty()) return;
  count_one(p, value_list(texts, p.schema), tally);
}

void check_swagger2_parameter(const Swagger2Parameter& p, const PathCaptures* path_parameters,
                              const Interaction& interaction, const QueryParameters& query,
                              const RequestBody& request_body, const Tally& tally, const ParameterRemap* remap) {
  const DecodingHints hints = parameter_hints(p.hints, true, p.collection_format);
  CandidateList candidates;
  switch (p.location) {
    case ParameterLocation::path: {
      std::string storage;
      std::optional<std::string_view> text = path_value(path_parameters, p.name, remap, storage);
      if (!text) return;
      decode_swagger2_value(*text, hints, p.schema, candidates);
      break;
    }
    case ParameterLocation::query: {
      if (is_multi_array(p)) {
        std::span<const std::string_view> values = query.values(p.name);
        if (values.empty()) return;
        count_one(p, decode_value_list(values, p.schema, p.schema), tally);
        return;
      }
      std::optional<std::string_view> text = query.first(p.name);
      if (!text) return;
      decode_swagger2_value_for_form(*text, hints, p.schema, candidates);
      break;
    }
    case ParameterLocation::header: {
      std::optional<std::string_view> text = interaction.headers.get(p.name);
      if (!text) return;
      decode_swagger2_value(*text, hints, p.schema, candidates);
      break;
    }
    case ParameterLocation::form_data:
      check_form_data(p, interaction, request_body, tally);
      return;
    case ParameterLocation::cookie:
    case ParameterLocation::body:
      return;  // not locations of a Swagger 2.0 non-body definition
  }
  count(p, candidates.values(), tally);
}

void check_swagger2_body(const Swagger2Body& body, const Interaction& interaction, const RequestBody& request_body,
                         const Tally& tally) {
  // A content type that does not parse still counts the body (as one that decodes to nothing).
  if (!request_body.has_content_type_header) return;
  count_body(body, request_body.content_type(), *interaction.body, body.property_hints, body.xml_hints, tally);
}

// Whether checking `parameter` reads the request's content type.
bool reads_content_type(const Parameter& parameter) {
  if (const auto* p = std::get_if<Swagger2Parameter>(&parameter.form))
    return p->location == ParameterLocation::form_data;
  return !std::holds_alternative<OpenApi3Parameter>(parameter.form);
}

}  // namespace

RequestBody select_request_body(std::span<const Parameter> parameters, const Interaction& interaction) {
  RequestBody result;
  if (!interaction.body) return result;
  // Most operations read no body: they parse no content type.
  if (std::none_of(parameters.begin(), parameters.end(), reads_content_type)) return result;
  const std::optional<std::string_view> header = interaction.headers.get("content-type");
  if (!header) return result;
  result.has_content_type_header = true;
  // Most headers are the text of a declared key ("application/json"): that key's parse serves.
  for (const Parameter& parameter : parameters) {
    const auto* body = std::get_if<OpenApi3Body>(&parameter.form);
    if (body != nullptr && body->declared_type && body->declared_type->text() == *header) {
      result.declared = &*body->declared_type;
      break;
    }
  }
  if (result.declared == nullptr) {
    http::MediaTypeResult parsed = http::parse_media_type(*header);
    if (!parsed.ok()) return result;
    result.parsed = std::move(parsed).value();
  }
  const http::MediaType& content_type = *result.content_type();
  const std::string_view type = http::media_type_parts(content_type).type;

  // Ranks from best to worst; a model whose key is no media type has no essence and never fits.
  enum Rank { exact, essence, type_range, any_range, none };
  Rank best_rank = none;
  for (const Parameter& parameter : parameters) {
    const auto* body = std::get_if<OpenApi3Body>(&parameter.form);
    if (body == nullptr) continue;
    const std::string_view model_essence = body->essence();
    if (model_essence.empty()) continue;
    Rank rank = none;
    if (equals_ignoring_ascii_case(body->media_type, *header)) {
      rank = exact;
    } else if (model_essence == content_type.essence()) {
      rank = essence;
    } else if (model_essence == "*/*") {
      rank = any_range;
    } else if (model_essence.ends_with("/*") && model_essence.size() == type.size() + 2 &&
               model_essence.starts_with(type)) {
      rank = type_range;
    }
    if (rank < best_rank) {
      result.model = &parameter;
      best_rank = rank;
      if (rank == exact) break;
    }
  }
  return result;
}

void check_parameter(const PathCaptures* path_parameters, const Interaction& interaction, const QueryParameters& query,
                     const Parameter& parameter, std::size_t position, double timestamp, const ParameterRemap* remap,
                     const RequestBody& request_body, kwtally::CountPlan& plan) {
  const Tally tally{plan, parameter_target(position), timestamp};
  std::visit(
      [&](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, OpenApi3Parameter>) {
          check_oas3_parameter(form, path_parameters, interaction, query, tally, remap);
        } else if constexpr (std::is_same_v<Form, OpenApi3Body>) {
          if (&parameter == request_body.model) check_oas3_body(form, interaction, request_body, tally);
        } else if constexpr (std::is_same_v<Form, Swagger2Parameter>) {
          check_swagger2_parameter(form, path_parameters, interaction, query, request_body, tally, remap);
        } else {
          check_swagger2_body(form, interaction, request_body, tally);
        }
      },
      parameter.form);
}

}  // namespace lumivore::openapi
