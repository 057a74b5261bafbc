/*
 * Turns each media-type entry of an OpenAPI 3 request body's "content" into an OpenApi3Body
 * parameter on the operation. Each entry with a "schema" is hydrated against the root and compiled
 * into a request-side validator. The entry also gets a keyword map whose marks are picked from its
 * media-type key by recipe_of. A failing entry adds its LoadError to `failures` and is skipped,
 * while the remaining entries still load. One SchemaCache from the resolver serves every entry.
 */
#include "openapi/load/request_body_builder.h"

#include <string>
#include <utility>

#include "http/media_type.h"
#include "jsonschema/keyword_vocabulary.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/type_marks.h"
#include "openapi/load/hydration.h"
#include "openapi/load/parameter_builder.h"
#include "openapi/load/schema_compile_cache.h"
#include "openapi/model/schema_inspection.h"

namespace lumivore::openapi {

namespace {

// The text test runs first, so a key that is_text_media_type accepts never reaches the form
// branches. The form key must match exactly, so a key with parameters is not taken by that branch.
// Any "multipart/" prefix counts.
MarkRecipe recipe_of(std::string_view key) {
  if (is_text_media_type(key)) return MarkRecipe::request_body_text;
  if (key == "application/x-www-form-urlencoded") return MarkRecipe::request_body_urlencoded;
  if (key.starts_with("multipart/")) return MarkRecipe::request_body_multipart;
  return MarkRecipe::request_body_other;
}

}  // namespace

void build_request_body(ReferenceResolver& resolver, Operation& operation, const JsonValue& request_body,
                        std::vector<LoadError>& failures) {
  const JsonValue* content = request_body.find("content");
  // A missing or non-object "content" adds no parameter and no failure.
  if (content == nullptr || !content->is_object()) return;
  const jsonschema::Draft draft = schema_draft(resolver.dialect());
  SchemaCache* cache = &schema_cache_of(resolver);

  for (const JsonMember& member : content->members()) {
    const JsonValue* schema = member.value.find("schema");
    if (schema == nullptr) continue;
    const JsonValue* encoding = member.value.find("encoding");
    // A non-object "encoding" counts as absent, so form_property_styles sees an object or null.
    if (encoding != nullptr && !encoding->is_object()) encoding = nullptr;

    HydrationResult hydrated = hydrate_schema(*schema, resolver.root(), cache);
    if (!hydrated.ok()) {
      failures.push_back(LoadError{LoadError::Hydration{hydrated.error()}});
      continue;
    }
    JsonValue& value = hydrated.value();
    XmlHints xml_hints;
    // XML hints are collected from the hydrated schema before it is compiled.
    if (reaches_xml_decoder(member.key)) xml_hints = collect_model_xml_hints(value, cache);
    LoadResult<CompiledSchema> compiled = compile_schema_validator(value, draft, SchemaSide::request, cache);
    if (!compiled) {
      failures.push_back(compiled.take_error());
      continue;
    }
    CompiledSchema& result = compiled.value();
    // `prepared` refers into result.schema, so the marks lambda and form_property_styles must run
    // before result.schema is moved into the body below.
    const JsonValue& prepared = result.schema;
    const MarkRecipe recipe = recipe_of(member.key);
    auto marks = [&prepared, recipe, draft](kwtally::KeywordMap& map) {
      switch (recipe) {
        case MarkRecipe::request_body_text:
          kwtally::mark_string_type_keywords(prepared, prepared, map, "");
          break;
        case MarkRecipe::request_body_urlencoded:
          form_property_encodings(prepared, map);
          break;
        case MarkRecipe::request_body_multipart:
          kwtally::mark_binary_type_and_format(prepared, map);
          form_property_encodings(prepared, map);
          break;
        default:
          kwtally::mark_binary_type_and_format(prepared, map);
          break;
      }
      // It marks only "propertyNames" subschemas: a walk for nothing where the draft has none.
      if (jsonschema::draft_evaluates(draft, jsonschema::SchemaKeyword::property_names)) {
        // Full string marking is added on top of each recipe whenever the draft evaluates
        // "propertyNames".
        kwtally::mark_string_types_everywhere(prepared, map, draft);
      }
    };
    // The marks callback runs inside build_marked_keyword_map, while `prepared` is still valid.
    kwtally::KeywordMap map = build_marked_keyword_map(result, draft, marks, cache, recipe);
    add_invalid_pattern_entries(result, map);
    FormPropertyHints property_hints = form_property_styles(prepared, encoding);
    // A key that parse_media_type rejects still gives a body, but with no parsed media type.
    http::MediaTypeResult declared = http::parse_media_type(member.key);
    upsert_parameter(operation.parameters,
                     Parameter{OpenApi3Body{
                         {std::move(map), std::move(result.schema), std::move(result.validator)},
                         member.key.str(),
                         std::move(property_hints),
                         std::move(xml_hints),
                         declared.ok() ? std::optional<http::MediaType>(std::move(declared).value()) : std::nullopt}});
  }
}

}  // namespace lumivore::openapi
