/*
 * Turns one path-item member into an Operation of that path item. build_operation decides the
 * method, inserts the operation and fills its plain fields, then fills its parameters, implicit
 * path parameters, request body and responses, in that order. For Swagger 2.0 the resolver's
 * form_media_type and body_media_type carry the operation's "consumes" context (worked out by
 * consumed_media_types) to the body and formData parameter builders, and they are reset before the
 * operation ends. Failures from every step go into one local list that is dropped when
 * build_operation returns. The two public entry points differ only in the dialect they pass on.
 */
#include "openapi/load/operation_builder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/method.h"
#include "openapi/load/parameter_builder.h"
#include "openapi/load/request_body_builder.h"
#include "openapi/load/response_builder.h"
#include "openapi/model/schema_inspection.h"
#include "openapi/model/status_pattern.h"

namespace lumivore::openapi {

namespace {

// Byte-exact on the whole entry, parameters included ("text/xml; charset=utf-8" counts as text).
bool is_form_media_type(std::string_view text) {
  // The urlencoded test is an equality, so "application/x-www-form-urlencoded; charset=utf-8"
  // fails it and counts only if is_text_media_type accepts it.
  return text == "application/x-www-form-urlencoded" || text.starts_with("multipart/") || is_text_media_type(text);
}

// A member that is present but not a string, such as "description": 5, also gives the fallback.
std::string_view string_member(const JsonValue& object, std::string_view key, std::string_view fallback) {
  const JsonValue* member = object.find(key);
  return member != nullptr && member->is_string() ? member->as_string() : fallback;
}

// The OpenAPI 3 "requestBody": its models go after every other parameter. A "$ref" is followed once.
void add_request_body(Operation& operation, const JsonValue& value, ReferenceResolver& resolver,
                      std::vector<LoadError>& failures) {
  // A missing or non-object "requestBody" adds nothing and records no failure.
  const JsonValue* body = value.find("requestBody");
  if (body == nullptr || !body->is_object()) return;
  // Only the body's own "$ref" is followed; a target that holds another "$ref" is handed to
  // build_request_body as it is.
  if (const JsonValue* ref = body->find("$ref")) {
    LoadResult<const JsonValue*> resolved = resolver.resolve(*ref, false);
    if (!resolved) {
      failures.push_back(resolved.take_error());
      return;
    }
    // A reference that resolves to an array or a scalar is reported as a wrong type under the key
    // "$ref", and no body model is added.
    if (!resolved.value()->is_object()) {
      failures.push_back(LoadError{LoadError::WrongType{"$ref", JsonTypeSet{JsonTypeSet::kObject}}});
      return;
    }
    body = resolved.value();
  }
  // This runs after the explicit and implicit parameters, so the body models end up behind every
  // parameter in the list.
  build_request_body(resolver, operation, *body, failures);
}

// The "responses" of one operation. On any failure the operation keeps its initial responses.
void build_responses(Operation& operation, const JsonValue& value, ReferenceResolver& resolver,
                     std::vector<LoadError>& failures) {
  // Without "responses" the operation's responses, default response, has_default and
  // unexpected_responses all keep their earlier values.
  const JsonValue* responses = value.find("responses");
  if (responses == nullptr) return;
  if (!responses->is_object()) {
    failures.push_back(LoadError{LoadError::WrongType{"responses", JsonTypeSet{JsonTypeSet::kObject}}});
    return;
  }
  // The draft and the cache are taken once and shared by every response of this operation.
  const jsonschema::Draft draft = schema_draft(resolver.dialect());
  SchemaCache* cache = &schema_cache_of(resolver);

  // Declared responses and the default are gathered in locals and written to the operation only at
  // the end, so each early return below leaves the operation's responses as they were.
  std::vector<Response> declared;
  std::optional<Response> default_response;
  for (const JsonMember& member : responses->members()) {
    // Extension keys are no status keys; read as one they would discard every response.
    if (member.key.starts_with("x-")) continue;
    const JsonValue* response = &member.value;
    // A response that is not an object is not searched for "$ref"; it gets an empty description
    // and still goes through build_response.
    if (const JsonValue* ref = response->is_object() ? response->find("$ref") : nullptr) {
      LoadResult<const JsonValue*> resolved = resolver.resolve(*ref, false);
      if (!resolved) {
        failures.push_back(resolved.take_error());
        // One reference that does not resolve ends the whole "responses" read, including the
        // responses already gathered.
        return;
      }
      response = resolved.value();
    }
    const std::string_view description =
        response->is_object() ? string_member(*response, "description", "") : std::string_view();
    // The test is byte-exact, so "Default" is sent to parse_status_pattern. A second "default"
    // member would replace the first.
    if (member.key == "default") {
      default_response.emplace();
      default_response->description = description;
      default_response->content = build_response(*response, resolver.root(), draft, failures, cache);
      continue;
    }
    // A key that is not a status pattern discards everything gathered so far. Unlike a "$ref"
    // failure, it is only met after that response's "$ref" has been followed.
    LoadResult<StatusPattern> status = parse_status_pattern(member.key);
    if (!status) {
      failures.push_back(status.take_error());
      return;
    }
    Response& entry = declared.emplace_back();
    entry.description = description;
    entry.content = build_response(*response, resolver.root(), draft, failures, cache);
    entry.status = status.value();
  }
  // After this the order of declared responses is the one sort_response_patterns gives, not the
  // document's.
  sort_response_patterns(declared);
  // has_default is recorded before the placeholder below is made, so it tells whether the document
  // itself had a "default".
  operation.has_default = default_response.has_value();
  if (!default_response) {
    default_response.emplace();
    default_response->description = "Default";
  }
  operation.responses = std::move(declared);
  operation.default_response = std::move(*default_response);
  // Whenever responses are committed, any earlier unexpected_responses are dropped.
  operation.unexpected_responses.clear();
}

void build_operation(SchemaDialect dialect, PathItem& item, std::string_view member_key, std::string_view path_template,
                     const JsonValue& value, ReferenceResolver& resolver, std::span<const JsonValue> path_parameters) {
  const std::optional<http::Method> method = http::parse_method_name(member_key);
  // Returning before insert leaves the path item untouched for "summary", "parameters" and the
  // like.
  if (!method) return;
  // A method met again replaces the earlier definition in its lane.
  Operation& operation = item.insert(*method);

  // A non-string "operationId" is ignored and leaves operation_id as it was.
  if (const JsonValue* id = value.find("operationId"); id != nullptr && id->is_string()) {
    operation.operation_id.emplace(id->as_string());
  }
  if (const JsonValue* deprecated = value.find("deprecated"); deprecated != nullptr && deprecated->is_bool()) {
    operation.deprecated = deprecated->as_bool();
  }
  if (const JsonValue* tags = value.find("tags"); tags != nullptr && tags->is_array()) {
    for (const JsonValue& tag : tags->elements()) {
      if (tag.is_string()) operation.tags.emplace_back(tag.as_string());
    }
  }

  // What cannot be read is left out; the failures are kept for the length of the build only.
  std::vector<LoadError> failures;
  // The dialect decides both how "consumes" is used and whether "requestBody" is read at all.
  // Swagger 2.0 bodies come in through "in": "body" instead.
  const bool swagger2 = dialect == SchemaDialect::swagger2;
  if (swagger2) {
    ConsumedMediaTypes consumed = consumed_media_types(value, resolver.root());
    resolver.form_media_type = std::move(consumed.form);
    resolver.body_media_type = std::move(consumed.body);
  }
  // Path-level parameters, then the operation's own (replacing those of the same identity in
  // place); the Swagger 2.0 "body" and "formData" definitions read the media types set above.
  for (const JsonValue& definition : path_parameters)
    add_parameter_definition(resolver, operation, definition, failures);
  add_operation_parameters(resolver, operation, value, failures);
  if (swagger2) {
    // This reset has to come after the operation's own parameters. Without it the next operation
    // built with this resolver would see this operation's "consumes".
    resolver.form_media_type.reset();
    resolver.body_media_type = ReferenceResolver::kDefaultBodyMediaType;
  }
  // Implicit path parameters come after the explicit ones, so has_path_definition can see the
  // declared ones and skip them.
  add_implicit_path_parameters(resolver, operation, path_template);
  if (!swagger2) add_request_body(operation, value, resolver, failures);

  // Failures gathered up to here, and those from the responses, go out of scope with this call.
  build_responses(operation, value, resolver, failures);
}

}  // namespace

// The operation's "consumes" is used only when it is an array. Otherwise the document's is used,
// and a non-array document value counts as absent.
ConsumedMediaTypes consumed_media_types(const JsonValue& operation, const JsonValue& root) {
  const JsonValue* list = operation.find("consumes");
  if (list == nullptr || !list->is_array()) {
    list = root.find("consumes");
    if (list != nullptr && !list->is_array()) list = nullptr;
  }
  ConsumedMediaTypes result{std::nullopt, std::string(ReferenceResolver::kDefaultBodyMediaType)};
  if (list == nullptr) return result;

  // An empty list starts with all_form false, so "consumes": [] gives no form type and the default
  // body type.
  bool all_form = !list->empty();
  for (const JsonValue& element : list->elements()) {
    // A single non-string or non-form element, for example ["multipart/form-data",
    // "application/json"], leaves form empty.
    if (!element.is_string() || !is_form_media_type(element.as_string())) {
      all_form = false;
      break;
    }
  }
  // Indexing element 0 is sound here because all_form holds only when the list is non-empty and
  // every element is a string.
  if (all_form) result.form.emplace((*list)[0].as_string());
  // Non-string elements are skipped. For [5, "text/plain"] body is "text/plain" and form is empty,
  // because 5 failed the form test.
  for (const JsonValue& element : list->elements()) {
    if (element.is_string()) {
      result.body = element.as_string();
      break;
    }
  }
  return result;
}

void build_operation_swagger2(PathItem& item, std::string_view member_key, std::string_view path_template,
                              const JsonValue& member_value, ReferenceResolver& resolver,
                              std::span<const JsonValue> path_parameters) {
  build_operation(SchemaDialect::swagger2, item, member_key, path_template, member_value, resolver, path_parameters);
}

void build_operation_openapi3(PathItem& item, std::string_view member_key, std::string_view path_template,
                              const JsonValue& member_value, ReferenceResolver& resolver,
                              std::span<const JsonValue> path_parameters) {
  // The dialect comes from the resolver, unlike the Swagger 2.0 entry point, which fixes it.
  build_operation(resolver.dialect(), item, member_key, path_template, member_value, resolver, path_parameters);
}

}  // namespace lumivore::openapi
