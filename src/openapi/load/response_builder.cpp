/*
 * Turns one response object's "content" into media-type models. Each member with a "schema" has
 * its key parsed and checked against the essences of earlier models. It is then hydrated, compiled
 * on the response side and given a marked keyword map; any failure goes to `failures` and leaves
 * the member out. The optional cache goes to every hydrate, compile and map step, so a shared
 * definition is done once per load. The finished list is stably sorted by specificity.
 */
#include "openapi/load/response_builder.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "jsonschema/keyword_vocabulary.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/type_marks.h"
#include "openapi/load/hydration.h"

namespace lumivore::openapi {

namespace {

int specificity(const http::MediaType& media_type) {
  return (media_type.type() != "*" ? 1 : 0) + (media_type.subtype_without_suffix() != "*" ? 1 : 0);
}

void make_untraceable(kwtally::KeywordMap& map) {
  const kwtally::KeywordKind untraceable =
      kwtally::KeywordKind::unsupported(kwtally::UnsupportedReason::untraceable_media_type);
  // Inserting an existing key replaces its kind, so the size stays fixed while the loop runs.
  for (kwtally::EntryIndex i = 0; i < map.size(); ++i) map.insert_keyword_entry(map.key(i), untraceable);
}

}  // namespace

bool is_traceable_media_type(const http::MediaType& media_type) noexcept {
  const http::MediaTypeParts parts = http::media_type_parts(media_type);
  return http::is_json_media_type(parts.type, parts.subtype) || reaches_xml_decoder(media_type);
}

std::vector<MediaTypeModel> build_response(const JsonValue& response, const JsonValue& root, jsonschema::Draft draft,
                                           std::vector<LoadError>& failures, SchemaCache* cache) {
  std::vector<MediaTypeModel> models;
  const JsonValue* content = response.find("content");
  if (content == nullptr || !content->is_object()) return models;

  for (const JsonMember& member : content->members()) {
    const JsonValue* schema = member.value.find("schema");
    if (schema == nullptr) continue;
    http::MediaTypeResult parsed = http::parse_media_type(member.key);
    if (!parsed.ok()) {
      failures.push_back(LoadError{LoadError::BadValue{member.key.str(), "content"}});
      continue;
    }
    http::MediaType& media_type = parsed.value();
    // Compared by essence, so "application/json; charset=utf-8" after "application/json" is
    // refused, and the first key in order wins.
    auto earlier = std::find_if(models.begin(), models.end(), [&](const MediaTypeModel& model) {
      return model.media_type.essence() == media_type.essence();
    });
    if (earlier != models.end()) {
      failures.push_back(LoadError{LoadError::BadValue{
          fmt::format("`{}` duplicates `{}`", member.key, earlier->media_type.essence()), "content"}});
      continue;
    }
    HydrationResult hydrated = hydrate_schema(*schema, root, cache);
    if (!hydrated.ok()) {
      failures.push_back(LoadError{LoadError::Hydration{hydrated.error()}});
      continue;
    }
    XmlHints xml_hints;
    if (reaches_xml_decoder(media_type)) xml_hints = collect_model_xml_hints(hydrated.value(), cache);
    LoadResult<CompiledSchema> compiled =
        compile_schema_validator(hydrated.value(), draft, SchemaSide::response, cache);
    if (!compiled) {
      failures.push_back(compiled.take_error());
      continue;
    }
    CompiledSchema& result = compiled.value();
    const JsonValue& prepared = result.schema;
    // Captures `prepared` by reference; result.schema is moved out only after the map is built, so
    // the reference is live whenever the marks run.
    auto marks = [&prepared, draft](kwtally::KeywordMap& map) {
      kwtally::mark_binary_type_and_format(prepared, map);
      // It marks only "propertyNames" subschemas: a walk for nothing where the draft has none.
      if (jsonschema::draft_evaluates(draft, jsonschema::SchemaKeyword::property_names)) {
        kwtally::mark_string_types_everywhere(prepared, map, draft);
      }
    };
    // The recipe together with the draft, which is part of the cache key, fixes what the marks put
    // in, so a map cached for this compile can be copied.
    kwtally::KeywordMap map = build_marked_keyword_map(result, draft, marks, cache, MarkRecipe::response_body);
    add_invalid_pattern_entries(result, map);
    // Runs after the invalid-pattern entries are added, so those entries become untraceable as
    // well.
    if (!is_traceable_media_type(media_type)) make_untraceable(map);
    models.push_back(MediaTypeModel{{std::move(map), std::move(result.schema), std::move(result.validator)},
                                    std::move(media_type),
                                    std::move(xml_hints)});
  }
  // Stable, so models of equal specificity keep the key order of "content".
  sort_content_by_specificity(models);
  return models;
}

void sort_content_by_specificity(std::vector<MediaTypeModel>& content) {
  std::stable_sort(content.begin(), content.end(), [](const MediaTypeModel& a, const MediaTypeModel& b) {
    return specificity(a.media_type) > specificity(b.media_type);
  });
}

}  // namespace lumivore::openapi
