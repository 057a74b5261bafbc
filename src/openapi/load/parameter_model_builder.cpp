// Every non-body definition, whatever its location and dialect, goes through build_non_body: compile,
// marks, keyword map, hints; the public builders only pick the kind and wrap the result in their
// dialect's record. The marks are handed to build_marked_keyword_map as a callback, together with a
// MarkRecipe that names them, because the load's cache hands a map built once for a compiled schema
// to every later definition with the same schema and recipe (a shared "$ref" parameter schema is
// common in large documents). The trap: a new variation of the marks needs its own recipe, or a
// definition silently gets a map marked for another location. What is done after the cached map is
// copied (the transport-header rule, the refused patterns) is per definition and needs no recipe.
//
// Order matters inside a recipe: insert_keyword_entry keeps the first kind put at a key and the
// keyword map walk keeps every mark, so the order of the calls is part of the recipe's meaning.
// formData's "file" type is taken out before compiling (the validator knows no such type) and put
// back into the model's own copy of the schema, which the copy-on-write JsonValue keeps apart from
// the cached compile.
#include "openapi/load/parameter_model_builder.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "core/ascii.h"
#include "kwtally/schema_ref.h"
#include "kwtally/type_marks.h"
#include "openapi/load/hydration.h"
#include "openapi/model/schema_inspection.h"

namespace lumivore::openapi {

using kwtally::ExpectedOutcomes;
using kwtally::KeywordKind;
using kwtally::KeywordKindTag;
using kwtally::KeywordMap;

namespace {

// The kind every mark in this file uses for a keyword whose only expected outcome is valid.
constexpr KeywordKind kValidKeyword = KeywordKind::keyword(ExpectedOutcomes::valid_only);

// wrong_type keeps its expected type set; every other kind becomes BadValue carrying the offending
// value and key.
LoadError from_schema_value_error(const SchemaValueError& error) {
  if (error.kind == SchemaValueError::Kind::wrong_type) {
    return LoadError{LoadError::WrongType{error.key, error.expected}};
  }
  return LoadError{LoadError::BadValue{error.value, error.key}};
}

// The text of member `key` of `parameter`, or nullptr when it is absent or not a string.
const JsonValue* string_member(const JsonValue& parameter, std::string_view key) {
  // Returns the node rather than its text, so callers can tell "absent or not a string" apart from
  // an empty string.
  const JsonValue* member = parameter.find(key);
  return member != nullptr && member->is_string() ? member : nullptr;
}

struct NamedStyle {
  std::string_view name;
  StyleCode code;
};

// The code of the name at `key`; the first entry when the key is absent or no string.
template <std::size_t N>
LoadResult<StyleCode> read_code(const JsonValue& parameter, std::string_view key,
                                const std::array<NamedStyle, N>& names) {
  // An absent or non-string member gives the first entry, so "collectionFormat": 3 reads as csv
  // without error.
  const JsonValue* member = string_member(parameter, key);
  if (member == nullptr) return names[0].code;
  const std::string_view text = member->as_string();
  // Matching is byte-exact, so "Simple" or "CSV" fails with BadValue.
  for (const NamedStyle& named : names) {
    if (named.name == text) return named.code;
  }
  return LoadError{LoadError::BadValue{std::string(text), std::string(key)}};
}

// A number text that reads as the unsigned decimal integer 1: an optional "+", then digits only.
bool is_unsigned_one(const JsonValue& value) {
  if (!value.is_number()) return false;
  // The raw number text is examined: "+001" gives true, while "1.0", "1e0", "0" and a bare "+"
  // give false.
  std::string_view text = value.number_text();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return text == "1";
}

// True when "type" is the name itself or an array that contains it; ["array", "null"] names both.
bool type_names(const JsonValue& type, std::string_view name) {
  if (type.is_string()) return type.as_string() == name;
  if (!type.is_array()) return false;
  for (const JsonValue& element : type.elements()) {
    if (element.is_string() && element.as_string() == name) return true;
  }
  return false;
}

void make_everything_valid_only(KeywordMap& map) {
  // The size is read again on every step. Only keyword, member and schema_node entries are
  // re-inserted, under their own key, with valid_only.
  for (kwtally::EntryIndex i = 0; i < map.size(); ++i) {
    const KeywordKind kind = map.entry(i).kind;
    if (kind.tag == KeywordKindTag::keyword || kind.tag == KeywordKindTag::member ||
        kind.tag == KeywordKindTag::schema_node) {
      map.insert_keyword_entry(map.key(i), KeywordKind{kind.tag, std::uint8_t(ExpectedOutcomes::valid_only)});
    }
  }
}

// Query and cookie share plain; path and header get kinds of their own for their extra marks and
// the header rule.
enum class NonBodyKind : std::uint8_t { path, plain, header, form_data };

struct NonBodyModel {
  SchemaModel model;
  DecodingHints hints;
};

LoadResult<NonBodyModel> build_non_body(NonBodyKind kind, std::string_view name, JsonValue schema,
                                        jsonschema::Draft draft, SchemaCache* cache) {
  // formData: the validator knows no "file" type; it is compiled without and put back afterwards.
  bool file_type = false;
  // Only a string "file" type on an object schema is taken out; ["file"] stays and goes to the
  // compiler as it is.
  if (kind == NonBodyKind::form_data && schema.is_object()) {
    const JsonValue* type = schema.find("type");
    if (type != nullptr && type->is_string() && type->as_string() == "file") {
      file_type = true;
      schema.erase("type");
    }
  }
  LoadResult<CompiledSchema> compiled = compile_schema_validator(schema, draft, SchemaSide::request, cache);
  if (!compiled) return compiled.take_error();
  CompiledSchema& result = compiled.value();
  // The "file" type is written into the result's schema, the one the model keeps, not into the
  // schema that was compiled.
  if (file_type) result.schema.set("type", JsonValue::string("file"));
  // Both lambdas capture this reference, so they must run through build_marked_keyword_map before
  // result.schema is moved at the end.
  const JsonValue& prepared = result.schema;

  MarkRecipe recipe = MarkRecipe::plain;
  std::function<void(KeywordMap&)> marks;
  if (kind == NonBodyKind::form_data) {
    // Counted after "file" is put back: {"type": "file"} has size 1 and gives form_data_file,
    // while {"type": "file", "maxLength": 5} gives form_data_typed.
    const bool only_file = file_type && prepared.size() == 1;
    recipe = only_file ? MarkRecipe::form_data_file : file_type ? MarkRecipe::form_data_typed : MarkRecipe::form_data;
    marks = [&prepared, only_file, file_type](KeywordMap& map) {
      if (only_file) {
        // With nothing but the file type, the whole schema node at the root pointer "" is marked
        // valid only.
        map.insert_keyword_entry("", KeywordKind::schema_node(ExpectedOutcomes::valid_only));
      } else {
        kwtally::mark_string_type_keywords(prepared, prepared, map, "");
      }
      // Any bytes are a file: no request can make "type": "file" fail.
      if (file_type) map.insert_keyword_entry("/type", kValidKeyword);
      mark_structured_type(prepared, map);
    };
  } else {
    // Header and plain share MarkRecipe::plain because their marks are the same; only path adds
    // the minLength mark.
    const bool path = kind == NonBodyKind::path;
    if (path) recipe = MarkRecipe::path;
    marks = [&prepared, path](KeywordMap& map) {
      // The path mark comes first, then the structured type, then the string keywords, and that
      // order is part of MarkRecipe::path.
      if (path) mark_path_min_length(prepared, map);
      mark_structured_type(prepared, map);
      kwtally::mark_string_type_keywords(prepared, prepared, map, "");
    };
  }
  // For a compiled schema already seen with the same recipe, the cache may hand back the earlier
  // map, and then the marks do not run.
  KeywordMap map = build_marked_keyword_map(result, draft, marks, cache, recipe);
  // The header rule works on this definition's map only, so "Host" or "Content-Length" never
  // changes the cached map seen by other headers.
  if (kind == NonBodyKind::header && is_transport_header(name)) make_everything_valid_only(map);
  add_invalid_pattern_entries(result, map);

  // The effective type is worked out after the map; if it fails, the map and the compile are
  // dropped and the error is mapped like the others.
  TypeSetResult types = effective_schema_type(prepared);
  if (!types) return from_schema_value_error(types.error());
  DecodingHints hints;
  hints.numeric_string = is_numeric_string_schema(prepared);
  // The hints always carry explode true and style form; the explode, style and collectionFormat a
  // record carries are kept in their own fields.
  hints.explode = true;
  hints.style = StyleCode::form;
  hints.types = types.value();
  // After these moves `prepared` no longer refers to the schema, and nothing below uses it.
  return NonBodyModel{SchemaModel{std::move(map), std::move(result.schema), std::move(result.validator)}, hints};
}

LoadResult<OpenApi3Parameter> openapi3_parameter(NonBodyKind kind, ParameterLocation location, std::string name,
                                                 StyleCode style, bool explode, JsonValue schema,
                                                 jsonschema::Draft draft, SchemaCache* cache) {
  // `name` is handed to build_non_body as a view before it is moved into the record, so these two
  // steps cannot change order.
  LoadResult<NonBodyModel> built = build_non_body(kind, name, std::move(schema), draft, cache);
  if (!built) return built.take_error();
  NonBodyModel& model = built.value();
  return OpenApi3Parameter{{std::move(model.model)}, location, std::move(name), model.hints, explode, style};
}

LoadResult<Swagger2Parameter> swagger2_parameter(NonBodyKind kind, ParameterLocation location, std::string name,
                                                 StyleCode collection_format, JsonValue schema, jsonschema::Draft draft,
                                                 SchemaCache* cache) {
  // As in the OpenAPI 3 record: `name` is read by build_non_body before it is moved into the
  // record.
  LoadResult<NonBodyModel> built = build_non_body(kind, name, std::move(schema), draft, cache);
  if (!built) return built.take_error();
  NonBodyModel& model = built.value();
  return Swagger2Parameter{{std::move(model.model)}, location, std::move(name), model.hints, collection_format};
}

}  // namespace

// Absent or non-string gives csv; "multi" is a BadValue here.
LoadResult<StyleCode> read_collection_format(const JsonValue& parameter) {
  static constexpr std::array<NamedStyle, 4> kNames = {
      {{"csv", StyleCode::csv}, {"ssv", StyleCode::ssv}, {"tsv", StyleCode::tsv}, {"pipes", StyleCode::pipes}}};
  return read_code(parameter, "collectionFormat", kNames);
}

// Same as the reader above, with "multi" also accepted; absent still gives csv.
LoadResult<StyleCode> read_collection_format_multi(const JsonValue& parameter) {
  static constexpr std::array<NamedStyle, 5> kNames = {{{"csv", StyleCode::csv},
                                                        {"ssv", StyleCode::ssv},
                                                        {"tsv", StyleCode::tsv},
                                                        {"pipes", StyleCode::pipes},
                                                        {"multi", StyleCode::multi}}};
  return read_code(parameter, "collectionFormat", kNames);
}

// Absent or non-string gives simple.
LoadResult<StyleCode> read_path_style(const JsonValue& parameter) {
  static constexpr std::array<NamedStyle, 3> kNames = {
      {{"simple", StyleCode::simple}, {"label", StyleCode::label}, {"matrix", StyleCode::matrix}}};
  return read_code(parameter, "style", kNames);
}

LoadResult<StyleCode> read_query_style(const JsonValue& parameter) {
  // An absent or non-string "style" gives form; a string is handed to parse_style_name, and its
  // error is turned into a LoadError.
  const JsonValue* member = string_member(parameter, "style");
  if (member == nullptr) return StyleCode::form;
  Result<StyleCode, SchemaValueError> style = parse_style_name(member->as_string());
  if (!style) return from_schema_value_error(style.error());
  return style.value();
}

LoadResult<JsonValue> swagger2_inline_schema(const JsonValue& parameter, std::span<const std::string_view> keys,
                                             const JsonValue& root, SchemaCache* cache) {
  // Only the listed keys that are present are copied, so a definition with none of them hydrates
  // the empty object {}.
  JsonValue schema = JsonValue::object();
  for (std::string_view key : keys) {
    if (const JsonValue* value = parameter.find(key)) schema.set(key, *value);
  }
  HydrationResult hydrated = hydrate_schema(schema, root, cache);
  if (!hydrated.ok()) return LoadError{LoadError::Hydration{hydrated.error()}};
  return std::move(hydrated.value());
}

void mark_path_min_length(const JsonValue& schema, KeywordMap& map) {
  // With no "$ref" at the root, pointer stays empty and the mark goes at "/minLength". Otherwise
  // resolve_plain_ref sets it to the target's place.
  const JsonValue* node = &schema;
  std::string pointer;
  // A chain that comes back to a place it passed has no end and marks nothing.
  std::unordered_set<const JsonValue*> passed;
  while (node->is_object()) {
    const JsonValue* ref = node->find("$ref");
    if (ref == nullptr || !ref->is_string()) break;
    // If a node is met twice, as in A to B and back to A, the function returns before marking
    // anything.
    if (!passed.insert(node).second) return;
    node = kwtally::resolve_plain_ref(schema, ref->as_string(), &pointer);
    // A reference that does not resolve marks nothing.
    if (node == nullptr) return;
  }
  if (!node->is_object()) return;
  const JsonValue* min_length = node->find("minLength");
  // Only a minLength of exactly one, such as 1 or +01, is marked; 2 is not.
  if (min_length != nullptr && is_unsigned_one(*min_length))
    map.insert_keyword_entry(pointer + "/minLength", kValidKeyword);
}

void mark_structured_type(const JsonValue& schema, KeywordMap& map) {
  // Only the top-level "type" is looked at: {"type": ["array", "null"], "minItems": 1} marks both
  // "/type" and "/minItems".
  const JsonValue* type = schema.find("type");
  if (type == nullptr) return;
  if (type_names(*type, "object") || type_names(*type, "array")) map.insert_keyword_entry("/type", kValidKeyword);
  if (type_names(*type, "array")) {
    const JsonValue* min_items = schema.find("minItems");
    if (min_items != nullptr && is_unsigned_one(*min_items)) map.insert_keyword_entry("/minItems", kValidKeyword);
  }
}

bool is_transport_header(std::string_view name) noexcept {
  // ASCII case is ignored, so "Content-Length" matches while "content-length " with a trailing
  // space does not.
  return equals_ignoring_ascii_case(name, "host") || equals_ignoring_ascii_case(name, "transfer-encoding") ||
         equals_ignoring_ascii_case(name, "content-length");
}

LoadResult<OpenApi3Parameter> build_parameter_model_path_openapi3(std::string name, StyleCode style, bool explode,
                                                                  JsonValue schema, jsonschema::Draft draft,
                                                                  SchemaCache* cache) {
  return openapi3_parameter(NonBodyKind::path, ParameterLocation::path, std::move(name), style, explode,
                            std::move(schema), draft, cache);
}

LoadResult<OpenApi3Parameter> build_parameter_model_query_openapi3(std::string name, StyleCode style, bool explode,
                                                                   JsonValue schema, jsonschema::Draft draft,
                                                                   SchemaCache* cache) {
  return openapi3_parameter(NonBodyKind::plain, ParameterLocation::query, std::move(name), style, explode,
                            std::move(schema), draft, cache);
}

LoadResult<OpenApi3Parameter> build_parameter_model_cookie_openapi3(std::string name, bool explode, JsonValue schema,
                                                                    jsonschema::Draft draft, SchemaCache* cache) {
  // Cookie parameters are always built with style form, whatever the definition holds.
  return openapi3_parameter(NonBodyKind::plain, ParameterLocation::cookie, std::move(name), StyleCode::form, explode,
                            std::move(schema), draft, cache);
}

LoadResult<Swagger2Parameter> build_parameter_model_path_swagger2(std::string name, StyleCode collection_format,
                                                                  JsonValue schema, jsonschema::Draft draft,
                                                                  SchemaCache* cache) {
  return swagger2_parameter(NonBodyKind::path, ParameterLocation::path, std::move(name), collection_format,
                            std::move(schema), draft, cache);
}

LoadResult<Swagger2Parameter> build_parameter_model_query_swagger2(std::string name, StyleCode collection_format,
                                                                   JsonValue schema, jsonschema::Draft draft,
                                                                   SchemaCache* cache) {
  return swagger2_parameter(NonBodyKind::plain, ParameterLocation::query, std::move(name), collection_format,
                            std::move(schema), draft, cache);
}

LoadResult<Swagger2Parameter> build_parameter_model_formdata_swagger2(std::string name, StyleCode collection_format,
                                                                      JsonValue schema, jsonschema::Draft draft,
                                                                      SchemaCache* cache) {
  return swagger2_parameter(NonBodyKind::form_data, ParameterLocation::form_data, std::move(name), collection_format,
                            std::move(schema), draft, cache);
}

LoadResult<Parameter> build_parameter_model_header(SchemaDialect dialect, std::string name, bool explode,
                                                   StyleCode collection_format, JsonValue schema,
                                                   jsonschema::Draft draft, SchemaCache* cache) {
  // The Swagger 2.0 branch builds with collection_format; the OpenAPI 3 branch builds with explode
  // and style form.
  if (dialect == SchemaDialect::swagger2) {
    LoadResult<Swagger2Parameter> built =
        swagger2_parameter(NonBodyKind::header, ParameterLocation::header, std::move(name), collection_format,
                           std::move(schema), draft, cache);
    if (!built) return built.take_error();
    return Parameter{std::move(built.value())};
  }
  LoadResult<OpenApi3Parameter> built =
      openapi3_parameter(NonBodyKind::header, ParameterLocation::header, std::move(name), StyleCode::form, explode,
                         std::move(schema), draft, cache);
  if (!built) return built.take_error();
  return Parameter{std::move(built.value())};
}

LoadResult<Swagger2Body> build_body_model_swagger2(std::string name, std::string body_media_type, JsonValue schema,
                                                   std::optional<std::string> form_media_type, jsonschema::Draft draft,
                                                   SchemaCache* cache) {
  // XML hints are gathered from the schema as it comes in, before compiling.
  XmlHints xml_hints = collect_model_xml_hints(schema, cache);
  LoadResult<CompiledSchema> compiled = compile_schema_validator(schema, draft, SchemaSide::request, cache);
  if (!compiled) return compiled.take_error();
  CompiledSchema& result = compiled.value();
  const JsonValue& prepared = result.schema;

  // Without a form media type, or with one that matches none of the three tests, the body gets the
  // "other" recipe and its binary marks.
  MarkRecipe recipe = MarkRecipe::swagger2_body_other;
  if (form_media_type) {
    const std::string_view form = *form_media_type;
    if (form == "application/x-www-form-urlencoded") {
      recipe = MarkRecipe::swagger2_body_urlencoded;
    } else if (form.starts_with("multipart/")) {
      recipe = MarkRecipe::swagger2_body_multipart;
    } else if (is_text_media_type(form)) {
      recipe = MarkRecipe::swagger2_body_text;
    }
  }
  auto marks = [&prepared, recipe](KeywordMap& map) {
    switch (recipe) {
      // Multipart adds binary marks and then falls through to the urlencoded steps, so it gets all
      // three mark calls in that order.
      case MarkRecipe::swagger2_body_multipart:
        kwtally::mark_binary_type_and_format(prepared, map);
        [[fallthrough]];
      case MarkRecipe::swagger2_body_urlencoded:
        form_property_encodings(prepared, map);
        mark_structured_type(prepared, map);
        break;
      case MarkRecipe::swagger2_body_text:
        kwtally::mark_string_type_keywords(prepared, prepared, map, "");
        break;
      default:
        kwtally::mark_binary_type_and_format(prepared, map);
        break;
    }
  };
  // As for non-body models, the recipe is the cache key for the marks, so each case above needs
  // its own recipe.
  KeywordMap map = build_marked_keyword_map(result, draft, marks, cache, recipe);
  add_invalid_pattern_entries(result, map);
  // Form property styles are worked out for every body, not only for form media types.
  FormPropertyHints property_hints = form_property_styles(prepared, nullptr);
  return Swagger2Body{{SchemaModel{std::move(map), std::move(result.schema), std::move(result.validator)}},
                      std::move(name),
                      std::move(body_media_type),
                      std::move(property_hints),
                      std::move(xml_hints)};
}

}  // namespace lumivore::openapi
