// One parse function per dialect turns "in" into a kind before anything else, so an unknown location
// fails before any schema work; then come the schema and the location's codes, in the order the
// header lists, because the first failure is the one reported. Every builder receives the load's
// SchemaCache, made on first use and kept by the resolver, so that definitions met again (a shared
// "$ref" parameter, the same inline schema on many operations) are hydrated, compiled and mapped once.
//
// Swagger 2.0 formData copies "type" only after hydration, as is, since "type": "file" is not a
// JSON Schema type; the model builder takes it out for the compile and puts it back.
//
// The operation's list is merged by a linear search on identity (variant, location, name): lists hold
// tens of entries, and replacing in place keeps the order in which identities first appeared. The variant
// is part of the identity, so a Swagger 2.0 body never replaces a parameter of the same name.
#include "openapi/load/parameter_builder.h"

#include <optional>
#include <string>
#include <utility>

#include "openapi/load/hydration.h"
#include "openapi/load/parameter_model_builder.h"

namespace lumivore::openapi {

namespace {

// The key name is copied into the error, so the error does not depend on the caller's string.
LoadError missing_key(std::string_view key) { return LoadError{LoadError::MissingKey{std::string(key)}}; }

// `expected` is a bit set built from the JsonTypeSet constants, such as kBoolean or kString.
LoadError wrong_type(std::string_view key, std::uint8_t expected) {
  return LoadError{LoadError::WrongType{std::string(key), JsonTypeSet{expected}}};
}

// The hydrated copy of the definition's "schema" member.
LoadResult<JsonValue> schema_member(const JsonValue& parameter, const JsonValue& root, SchemaCache* cache) {
  // Only the presence of "schema" is checked here; a non-object value is handed to hydrate_schema,
  // which decides what to do with it.
  const JsonValue* schema = parameter.find("schema");
  if (schema == nullptr) return missing_key("schema");
  HydrationResult hydrated = hydrate_schema(*schema, root, cache);
  if (!hydrated.ok()) return LoadError{LoadError::Hydration{hydrated.error()}};
  return std::move(hydrated.value());
}

// "explode" when it is a boolean, `fallback` when absent.
LoadResult<bool> explode_member(const JsonValue& parameter, bool fallback) {
  const JsonValue* explode = parameter.find("explode");
  // A present but non-boolean value fails, so "explode": "true" is a wrong type, not true.
  if (explode == nullptr) return fallback;
  if (!explode->is_bool()) return wrong_type("explode", JsonTypeSet::kBoolean);
  return explode->as_bool();
}

// Turns the result of one dialect's record builder into the Parameter variant and passes an error
// through unchanged.
template <typename T>
LoadResult<Parameter> wrap(LoadResult<T> built) {
  if (!built) return built.take_error();
  return Parameter{std::move(built.value())};
}

LoadResult<Parameter> parse_openapi3(ReferenceResolver& resolver, const JsonValue& parameter, std::string name,
                                     std::string_view in) {
  const jsonschema::Draft draft = schema_draft(resolver.dialect());
  SchemaCache* cache = &schema_cache_of(resolver);
  enum class Kind { query, header, cookie, path } kind;
  if (in == "query") {
    kind = Kind::query;
  } else if (in == "header") {
    kind = Kind::header;
  } else if (in == "cookie") {
    kind = Kind::cookie;
  } else if (in == "path") {
    kind = Kind::path;
  } else {
    return LoadError{LoadError::BadValue{std::string(in), "in"}};
  }
  // The schema is read before the style, so a definition with a bad "style" and no "schema"
  // reports the missing schema.
  LoadResult<JsonValue> schema = schema_member(parameter, resolver.root(), cache);
  if (!schema) return schema.take_error();

  // Header and cookie do not read "style"; they keep form here.
  StyleCode style = StyleCode::form;
  // A "style" that is absent or not a string gives the reader's default; only a string it does not
  // accept fails.
  if (kind == Kind::query || kind == Kind::path) {
    LoadResult<StyleCode> code = kind == Kind::query ? read_query_style(parameter) : read_path_style(parameter);
    if (!code) return code.take_error();
    style = code.value();
  }
  // The fallback gives the OpenAPI 3 defaults: true for query and cookie, false for header and
  // path.
  LoadResult<bool> explode = explode_member(parameter, kind == Kind::query || kind == Kind::cookie);
  if (!explode) return explode.take_error();

  switch (kind) {
    case Kind::query:
      return wrap(build_parameter_model_query_openapi3(std::move(name), style, explode.value(),
                                                       std::move(schema.value()), draft, cache));
    case Kind::header:
      return build_parameter_model_header(resolver.dialect(), std::move(name), explode.value(), StyleCode::csv,
                                          std::move(schema.value()), draft, cache);
    case Kind::cookie:
      return wrap(build_parameter_model_cookie_openapi3(std::move(name), explode.value(), std::move(schema.value()),
                                                        draft, cache));
    case Kind::path:
      return wrap(build_parameter_model_path_openapi3(std::move(name), style, explode.value(),
                                                      std::move(schema.value()), draft, cache));
  }
  return LoadError{LoadError::BadValue{std::string(in), "in"}};
}

LoadResult<Parameter> parse_swagger2(ReferenceResolver& resolver, const JsonValue& parameter, std::string name,
                                     std::string_view in) {
  const jsonschema::Draft draft = schema_draft(resolver.dialect());
  SchemaCache* cache = &schema_cache_of(resolver);
  // The body is handled before the other locations. It takes its schema from the "schema" member
  // and its media types from the resolver, which build_operation sets from "consumes" before
  // reading parameters.
  if (in == "body") {
    LoadResult<JsonValue> schema = schema_member(parameter, resolver.root(), cache);
    if (!schema) return schema.take_error();
    return wrap(build_body_model_swagger2(std::move(name), resolver.body_media_type, std::move(schema.value()),
                                          resolver.form_media_type, draft, cache));
  }
  enum class Kind { path, header, query, form_data } kind;
  if (in == "path") {
    kind = Kind::path;
  } else if (in == "header") {
    kind = Kind::header;
  } else if (in == "query") {
    kind = Kind::query;
  } else if (in == "formData") {
    kind = Kind::form_data;
  } else {
    return LoadError{LoadError::BadValue{std::string(in), "in"}};
  }
  // formData selects its own list of schema keywords for the inline schema.
  const bool form_data = kind == Kind::form_data;
  LoadResult<JsonValue> schema = swagger2_inline_schema(
      parameter, form_data ? std::span<const std::string_view>(kSwagger2FormDataSchemaKeys) : kSwagger2SchemaKeys,
      resolver.root(), cache);
  if (!schema) return schema.take_error();
  if (form_data) {
    // The raw "type" is written after hydration and replaces whatever "type" the hydrated schema
    // held. A definition without "type" keeps the hydrated value.
    if (const JsonValue* type = parameter.find("type")) schema.value().set("type", *type);
  }
  // Path and header refuse "multi", so "collectionFormat": "multi" on a path parameter fails,
  // while query and formData accept it.
  LoadResult<StyleCode> code = kind == Kind::path || kind == Kind::header ? read_collection_format(parameter)
                                                                          : read_collection_format_multi(parameter);
  if (!code) return code.take_error();

  switch (kind) {
    case Kind::path:
      return wrap(
          build_parameter_model_path_swagger2(std::move(name), code.value(), std::move(schema.value()), draft, cache));
    case Kind::header:
      return build_parameter_model_header(resolver.dialect(), std::move(name), false, code.value(),
                                          std::move(schema.value()), draft, cache);
    case Kind::query:
      return wrap(
          build_parameter_model_query_swagger2(std::move(name), code.value(), std::move(schema.value()), draft, cache));
    case Kind::form_data:
      return wrap(build_parameter_model_formdata_swagger2(std::move(name), code.value(), std::move(schema.value()),
                                                          draft, cache));
  }
  return LoadError{LoadError::BadValue{std::string(in), "in"}};
}

// form.index() compares the variant alternative, so records of different alternatives never match,
// even with the same location and name.
bool same_identity(const Parameter& a, const Parameter& b) {
  return a.form.index() == b.form.index() && a.location() == b.location() && a.name() == b.name();
}

// Body entries are skipped, so a Swagger 2.0 body named like a placeholder does not hold back the
// implicit path parameter.
bool has_path_definition(const Operation& operation, std::string_view name) {
  for (const Parameter& parameter : operation.parameters) {
    if (!parameter.is_body() && parameter.location() == ParameterLocation::path && parameter.name() == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The cache is made on the first call and kept in the resolver's shared pointer, so every builder
// in the same load gets the same one.
SchemaCache& schema_cache_of(ReferenceResolver& resolver) {
  if (!resolver.schema_cache) resolver.schema_cache = std::make_shared<SchemaCache>();
  return *resolver.schema_cache;
}

// The checks run in this order, and the first one that fails is reported: missing "name",
// non-string "name", missing "in", non-string "in".
LoadResult<Parameter> parse_parameter(ReferenceResolver& resolver, const JsonValue& parameter) {
  const JsonValue* name = parameter.find("name");
  if (name == nullptr) return missing_key("name");
  if (!name->is_string()) return wrong_type("name", JsonTypeSet::kString);
  const JsonValue* in = parameter.find("in");
  if (in == nullptr) return missing_key("in");
  if (!in->is_string()) return wrong_type("in", JsonTypeSet::kString);
  std::string name_text(name->as_string());
  // Any dialect other than swagger2 is read with the OpenAPI 3 rules.
  if (resolver.dialect() == SchemaDialect::swagger2) {
    return parse_swagger2(resolver, parameter, std::move(name_text), in->as_string());
  }
  return parse_openapi3(resolver, parameter, std::move(name_text), in->as_string());
}

// The search is linear and stops at the first match. When entries are only added through this
// function, the list holds at most one entry per identity.
void upsert_parameter(std::vector<Parameter>& list, Parameter parameter) {
  for (Parameter& existing : list) {
    if (same_identity(existing, parameter)) {
      // The replacement takes the old entry's place: with [query id, header x], a new query id
      // gives [new query id, header x].
      existing = std::move(parameter);
      return;
    }
  }
  list.push_back(std::move(parameter));
}

void add_parameter_definition(ReferenceResolver& resolver, Operation& operation, const JsonValue& definition,
                              std::vector<LoadError>& failures) {
  const JsonValue* parameter = &definition;
  // Only a definition's own "$ref" is followed; the resolved value is parsed as it is, with no
  // further reference step here.
  if (const JsonValue* ref = definition.find("$ref")) {
    LoadResult<const JsonValue*> resolved = resolver.resolve(*ref, false);
    if (!resolved) {
      failures.push_back(resolved.take_error());
      return;
    }
    parameter = resolved.value();
  }
  LoadResult<Parameter> parsed = parse_parameter(resolver, *parameter);
  // On failure the list is left alone, so an earlier path-level entry of the same identity stays
  // in effect.
  if (!parsed) {
    failures.push_back(parsed.take_error());
    return;
  }
  upsert_parameter(operation.parameters, std::move(parsed.value()));
}

void add_operation_parameters(ReferenceResolver& resolver, Operation& operation, const JsonValue& operation_value,
                              std::vector<LoadError>& failures) {
  const JsonValue* parameters = operation_value.find("parameters");
  // A missing or non-array "parameters" adds nothing and records no failure.
  if (parameters == nullptr || !parameters->is_array()) return;
  for (const JsonValue& definition : parameters->elements()) {
    add_parameter_definition(resolver, operation, definition, failures);
  }
}

// For "/pets/{id}/x{": "{" at 6, "}" at 9, name "id", scan resumes at 10. Then "{" at 12 has no
// "}", so the name runs to the end and is empty, and nothing is added for it.
void add_implicit_path_parameters(ReferenceResolver& resolver, Operation& operation, std::string_view path_template) {
  const jsonschema::Draft draft = schema_draft(resolver.dialect());
  std::size_t at = 0;
  while ((at = path_template.find('{', at)) != std::string_view::npos) {
    const std::size_t start = at + 1;
    std::size_t close = path_template.find('}', start);
    if (close == std::string_view::npos) close = path_template.size();
    const std::string_view name = path_template.substr(start, close - start);
    // Moving past the "}", or to the end when there is none, makes the next find start beyond this
    // placeholder, so the loop ends.
    at = close == path_template.size() ? close : close + 1;
    // A name already defined, including one added by an earlier placeholder, is skipped, so
    // "/{id}/{id}" adds one parameter.
    if (name.empty() || has_path_definition(operation, name)) continue;

    JsonValue schema = JsonValue::object({{"type", JsonValue::string("string")}});
    SchemaCache* cache = &schema_cache_of(resolver);
    // Swagger 2.0 gets collectionFormat csv; OpenAPI 3 gets style simple with explode false.
    LoadResult<Parameter> built =
        resolver.dialect() == SchemaDialect::swagger2
            ? wrap(build_parameter_model_path_swagger2(std::string(name), StyleCode::csv, std::move(schema), draft,
                                                       cache))
            : wrap(build_parameter_model_path_openapi3(std::string(name), StyleCode::simple, false, std::move(schema),
                                                       draft, cache));
    // An implicit parameter that cannot be built is left out without a trace.
    if (built) upsert_parameter(operation.parameters, std::move(built.value()));
  }
}

}  // namespace lumivore::openapi
