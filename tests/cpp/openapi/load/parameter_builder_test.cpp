// Parameter definitions and their models: reading one definition per dialect and location, the
// codes, the schema each model keeps, its marks and hints, and merging an operation's list.
#include "openapi/load/parameter_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "openapi/load/document_loader.h"
#include "openapi/load/operation_builder.h"
#include "openapi/load/parameter_model_builder.h"
#include "testing/model_test_support.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;
using testing::dump;
using testing::error_text;
using testing::kind_at;

// Ref reaches Id (minLength 1) through one reference; Chain is a parameter that only refers to
// Limit and is used to show single-step following.
const char* const kOpenApi3Root = R"({"openapi": "3.0.3", "components": {
    "schemas": {"Id": {"type": "string", "minLength": 1}, "Ref": {"$ref": "#/components/schemas/Id"}},
    "parameters": {"Limit": {"name": "limit", "in": "query", "schema": {"type": "integer"}},
                   "Chain": {"$ref": "#/components/parameters/Limit"}}}})";
const char* const kSwaggerRoot = R"({"swagger": "2.0", "definitions": {"Pet": {"type": "object"}}})";

// One parse against a root document; the resolver's media-type context as given.
struct Parsed {
  JsonValue root;
  std::optional<Parameter> parameter;
  std::string error;
};

// By default, no form media type is set and the body media type is "application/json", matching
// what an operation without consumes gets.
Parsed parse(const char* root_text, const char* parameter_text, std::optional<std::string> form = std::nullopt,
             std::string body = "application/json") {
  Parsed out{json(root_text), std::nullopt, ""};
  // The resolver is built over out.root, the stored member, not over a temporary.
  ReferenceResolver resolver(out.root, document_dialect(out.root), std::nullopt);
  resolver.form_media_type = std::move(form);
  resolver.body_media_type = std::move(body);
  LoadResult<Parameter> result = parse_parameter(resolver, json(parameter_text));
  // LoadResult tests true when it holds a value.
  if (result) {
    out.parameter = std::move(result.value());
  } else {
    out.error = error_text(result.error());
  }
  return out;
}

TEST(ParseParameter, OpenApi3LocationsStylesAndExplode) {
  struct Case {
    const char* parameter;
    ParameterLocation location;
    StyleCode style;
    bool explode;
  };
  // Defaults by location: path uses simple with explode false, query uses form with explode true,
  // header uses form with explode false, and cookie uses form with explode true. Path and query
  // accept a valid explicit style, and explode overrides the default.
  const Case cases[] = {
      {R"({"name": "id", "in": "path", "schema": {"type": "integer"}})", ParameterLocation::path, StyleCode::simple,
       false},
      {R"({"name": "id", "in": "path", "style": "matrix", "explode": true, "schema": {}})", ParameterLocation::path,
       StyleCode::matrix, true},
      {R"({"name": "id", "in": "query", "schema": {"type": "integer"}})", ParameterLocation::query, StyleCode::form,
       true},
      {R"({"name": "f", "in": "query", "style": "deepObject", "schema": {"type": "object"}})", ParameterLocation::query,
       StyleCode::deep_object, true},
      {R"({"name": "f", "in": "query", "style": "pipeDelimited", "explode": false, "schema": {}})",
       ParameterLocation::query, StyleCode::pipe_delimited, false},
      // Header and cookie do not read "style".
      {R"({"name": "X-A", "in": "header", "style": "matrix", "schema": {"type": "string"}})", ParameterLocation::header,
       StyleCode::form, false},
      {R"({"name": "X-A", "in": "header", "style": "nonsense", "explode": true, "schema": {}})",
       ParameterLocation::header, StyleCode::form, true},
      {R"({"name": "sid", "in": "cookie", "schema": {"type": "string"}})", ParameterLocation::cookie, StyleCode::form,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    Parsed parsed = parse(kOpenApi3Root, c.parameter);
    ASSERT_TRUE(parsed.parameter.has_value()) << parsed.error;
    const auto& p = std::get<OpenApi3Parameter>(parsed.parameter->form);
    EXPECT_EQ(parsed.parameter->location(), c.location);
    EXPECT_EQ(p.style, c.style);
    EXPECT_EQ(p.explode, c.explode);
    // The hints stay explode true with style form whatever the definition says.
    EXPECT_TRUE(p.hints.explode);
    EXPECT_EQ(p.hints.style, StyleCode::form);
  }
}

TEST(ParseParameter, Failures) {
  struct Case {
    const char* root;
    const char* parameter;
    std::string error;
  };
  // Error texts read "code key" or "bad_value key=value". name is checked before in, so a
  // non-object reports a missing name. OpenAPI 3 content without schema counts as a missing
  // schema. A style must suit the location. A schema problem reports only "hydration" or "schema".
  // For Swagger, cookie is refused and body needs a schema. multi is refused in path and header,
  // and collectionFormat values are case-sensitive.
  const Case cases[] = {
      {kOpenApi3Root, R"("not an object")", "missing_key name"},
      {kOpenApi3Root, R"({"in": "query"})", "missing_key name"},
      {kOpenApi3Root, R"({"name": 1, "in": "query"})", "wrong_type name"},
      {kOpenApi3Root, R"({"name": "a"})", "missing_key in"},
      {kOpenApi3Root, R"({"name": "a", "in": ["query"]})", "wrong_type in"},
      {kOpenApi3Root, R"({"name": "a", "in": "body", "schema": {}})", "bad_value in=body"},
      {kOpenApi3Root, R"({"name": "a", "in": "formData", "schema": {}})", "bad_value in=formData"},
      {kOpenApi3Root, R"({"name": "a", "in": "Query", "schema": {}})", "bad_value in=Query"},
      {kOpenApi3Root, R"({"name": "a", "in": "query", "content": {"application/json": {"schema": {}}}})",
       "missing_key schema"},
      {kOpenApi3Root, R"({"name": "a", "in": "query", "explode": "false", "schema": {}})", "wrong_type explode"},
      {kOpenApi3Root, R"({"name": "a", "in": "query", "style": "simple", "schema": {}})", "bad_value style=simple"},
      {kOpenApi3Root, R"({"name": "a", "in": "path", "style": "form", "schema": {}})", "bad_value style=form"},
      {kOpenApi3Root, R"({"name": "a", "in": "query", "schema": {"$ref": "#/components/schemas/Gone"}})", "hydration"},
      {kOpenApi3Root, R"({"name": "a", "in": "query", "schema": {"type": "integr"}})", "schema"},
      {kSwaggerRoot, R"({"name": "a", "in": "cookie", "type": "string"})", "bad_value in=cookie"},
      {kSwaggerRoot, R"({"name": "a", "in": "body"})", "missing_key schema"},
      {kSwaggerRoot, R"({"name": "a", "in": "path", "type": "array", "collectionFormat": "multi"})",
       "bad_value collectionFormat=multi"},
      {kSwaggerRoot, R"({"name": "a", "in": "header", "type": "array", "collectionFormat": "multi"})",
       "bad_value collectionFormat=multi"},
      {kSwaggerRoot, R"({"name": "a", "in": "query", "type": "array", "collectionFormat": "CSV"})",
       "bad_value collectionFormat=CSV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    Parsed parsed = parse(c.root, c.parameter);
    EXPECT_FALSE(parsed.parameter.has_value());
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(ParseParameter, SwaggerInlineSchemasAndCodes) {
  struct Case {
    const char* parameter;
    ParameterLocation location;
    const char* schema;  // the schema the model keeps
    StyleCode collection_format;
    std::uint8_t types;
  };
  // The kept schema holds type, items and the validation keywords, but drops name, in, required,
  // description, default and collectionFormat. formData is the exception and keeps
  // collectionFormat. collectionFormat defaults to csv, and type "file" allows every JSON type.
  const Case cases[] = {
      {R"({"name": "q", "in": "query", "type": "string", "required": true, "description": "x", "default": "d"})",
       ParameterLocation::query, R"({"type": "string"})", StyleCode::csv, JsonTypeSet::kString},
      {R"({"name": "q", "in": "query", "type": "array", "items": {"type": "integer", "x-k": 1}, "minItems": 1,
           "collectionFormat": "pipes"})",
       ParameterLocation::query, R"({"type": "array", "items": {"type": "integer", "x-k": 1}, "minItems": 1})",
       StyleCode::pipes, JsonTypeSet::kArray},
      {R"({"name": "q", "in": "query", "type": "array", "items": {"type": "string"}, "collectionFormat": "multi"})",
       ParameterLocation::query, R"({"type": "array", "items": {"type": "string"}})", StyleCode::multi,
       JsonTypeSet::kArray},
      {R"({"name": "id", "in": "path", "type": "integer", "x-nullable": true, "collectionFormat": "tsv"})",
       ParameterLocation::path, R"({"type": "integer", "x-nullable": true})", StyleCode::tsv, JsonTypeSet::kInteger},
      {R"({"name": "X-A", "in": "header", "type": "number", "collectionFormat": "ssv"})", ParameterLocation::header,
       R"({"type": "number"})", StyleCode::ssv, JsonTypeSet::kNumber},
      {R"({"name": "f", "in": "formData", "type": "array", "items": {"type": "string"}, "collectionFormat": "multi"})",
       ParameterLocation::form_data, R"({"type": "array", "items": {"type": "string"}, "collectionFormat": "multi"})",
       StyleCode::multi, JsonTypeSet::kArray},
      {R"({"name": "f", "in": "formData", "type": "file", "description": "x"})", ParameterLocation::form_data,
       R"({"type": "file"})", StyleCode::csv, JsonTypeSet::kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    Parsed parsed = parse(kSwaggerRoot, c.parameter);
    ASSERT_TRUE(parsed.parameter.has_value()) << parsed.error;
    const auto& p = std::get<Swagger2Parameter>(parsed.parameter->form);
    EXPECT_EQ(parsed.parameter->location(), c.location);
    // Compared as JSON values, with the kept schema printed on mismatch.
    EXPECT_EQ(p.schema, json(c.schema)) << write_json(p.schema);
    EXPECT_EQ(p.collection_format, c.collection_format);
    // bits is compared against the JsonTypeSet constants, combined with | where a set has several
    // types.
    EXPECT_EQ(p.hints.types.bits, c.types);
  }
}

// The keyword map of one definition: marks, walk, propagation, transport headers, refused patterns.
TEST(ParameterModel, KeywordMaps) {
  struct Case {
    const char* name;
    const char* root;
    const char* parameter;
    std::vector<std::string> entries;  // the whole map
  };
  // Entries read "pointer=kind:outcomes", with "" as the root. Array query with minItems 1: the
  // root, items and its type stay both, while minItems and the outer type become valid. A
  // minLength of 1 is marked only for path parameters, and only when written as the integer 1.
  // Content-LENGTH matches a transport header regardless of case, but content-type does not. A
  // pattern the engine refuses becomes an unsupported entry.
  const Case cases[] = {
      {"array query: structured type and minItems 1",
       kSwaggerRoot,
       R"({"name": "q", "in": "query", "type": "array", "items": {"type": "integer"}, "minItems": 1})",
       {"=node:both", "/items=node:both", "/items/type=kw:both", "/minItems=kw:valid", "/type=kw:valid"}},
      {"object query: propagation makes the root valid_only",
       kOpenApi3Root,
       R"({"name": "q", "in": "query", "schema": {"type": "object", "minProperties": 0}})",
       {"=node:valid", "/minProperties=kw:valid", "/type=kw:valid"}},
      {"string parameters: the string type cannot fail",
       kOpenApi3Root,
       R"({"name": "q", "in": "query", "schema": {"type": "string", "maxLength": 3}})",
       {"=node:both", "/maxLength=kw:both", "/type=kw:valid"}},
      {"path minLength 1 through a reference chain",
       kOpenApi3Root,
       R"({"name": "id", "in": "path", "schema": {"$ref": "#/components/schemas/Ref"}})",
       {"=node:both", "/$ref=kw:both", "/components/schemas/Id=node:valid", "/components/schemas/Id/minLength=kw:valid",
        "/components/schemas/Id/type=kw:valid", "/components/schemas/Ref=node:both",
        "/components/schemas/Ref/$ref=kw:both"}},
      {"query minLength 1 is not marked",
       kOpenApi3Root,
       R"({"name": "q", "in": "query", "schema": {"type": "string", "minLength": 1}})",
       {"=node:both", "/minLength=kw:both", "/type=kw:valid"}},
      {"path minLength 2 is not marked",
       kOpenApi3Root,
       R"({"name": "id", "in": "path", "schema": {"type": "integer", "minLength": 2}})",
       {"=node:both", "/minLength=kw:both", "/type=kw:both"}},
      {"path minLength 1.0 is not marked",
       kOpenApi3Root,
       R"({"name": "id", "in": "path", "schema": {"type": "integer", "minLength": 1.0}})",
       {"=node:both", "/minLength=kw:both", "/type=kw:both"}},
      {"transport header: everything valid_only",
       kOpenApi3Root,
       R"({"name": "Content-LENGTH", "in": "header", "schema": {"type": "integer", "minimum": 0, "enum": [1, 2]}})",
       {"=node:valid", "/enum=kw:valid", "/enum/0=member:valid", "/enum/1=member:valid", "/minimum=kw:valid",
        "/type=kw:valid"}},
      {"other headers are counted",
       kOpenApi3Root,
       R"({"name": "content-type", "in": "header", "schema": {"type": "integer", "minimum": 0}})",
       {"=node:both", "/minimum=kw:both", "/type=kw:both"}},
      {"refused pattern is unsupported",
       kOpenApi3Root,
       R"({"name": "q", "in": "query", "schema": {"type": "integer", "pattern": "["}})",
       {"=node:both", "/pattern=unsupported:invalid_pattern", "/type=kw:both"}},
      {"formData file alone: any value",
       kSwaggerRoot,
       R"({"name": "f", "in": "formData", "type": "file"})",
       {"=node:valid", "/type=kw:valid"}},
      // "type": "file" cannot fail beside other keywords either.
      {"formData file beside a format",
       kSwaggerRoot,
       R"({"name": "f", "in": "formData", "type": "file", "format": "binary"})",
       {"=node:valid", "/format=kw:valid", "/type=kw:valid"}},
      {"formData file beside maxLength",
       kSwaggerRoot,
       R"({"name": "f", "in": "formData", "type": "file", "maxLength": 3})",
       {"=node:both", "/maxLength=kw:both", "/type=kw:valid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = parse(c.root, c.parameter);
    ASSERT_TRUE(parsed.parameter.has_value()) << parsed.error;
    // The whole map is compared, so an extra or missing entry fails as well as a wrong mark.
    EXPECT_EQ(dump(parsed.parameter->model().keyword_map), c.entries);
  }
}

TEST(ParameterModel, FileParameterAcceptsAnything) {
  Parsed parsed = parse(kSwaggerRoot, R"({"name": "f", "in": "formData", "type": "file"})");
  ASSERT_TRUE(parsed.parameter.has_value());
  const SchemaModel& model = parsed.parameter->model();
  // Numbers, strings, null, objects and arrays all pass validation.
  for (const char* value : {"1", "\"x\"", "null", "{}", "[1]"}) EXPECT_TRUE(model.validator.is_valid(json(value)));
}

TEST(ParameterModel, HeaderServesBothDialects) {
  // The one header builder serves both dialects: Swagger keeps the collection format given, and
  // OpenAPI 3 keeps the explode flag.
  LoadResult<Parameter> swagger = build_parameter_model_header(SchemaDialect::swagger2, "X-A", false, StyleCode::pipes,
                                                               json(R"({"type": "array"})"), jsonschema::Draft::draft4);
  ASSERT_TRUE(swagger.ok());
  EXPECT_EQ(std::get<Swagger2Parameter>(swagger.value().form).collection_format, StyleCode::pipes);
  LoadResult<Parameter> openapi3 = build_parameter_model_header(SchemaDialect::openapi30, "X-A", true, StyleCode::csv,
                                                                json("{}"), jsonschema::Draft::draft4);
  ASSERT_TRUE(openapi3.ok());
  EXPECT_TRUE(std::get<OpenApi3Parameter>(openapi3.value().form).explode);
}

TEST(ParameterModel, Hints) {
  struct Case {
    const char* schema;
    bool numeric_string;
    std::uint8_t types;
  };
  // numeric_string is set for a digits-only pattern and for an enum of numeric strings. types is
  // the union of anyOf branches, and an empty schema allows every type.
  const Case cases[] = {
      {R"({"type": "string", "pattern": "^\\d+$"})", true, JsonTypeSet::kString},
      {R"({"enum": ["1", "2"]})", true, JsonTypeSet::kString},
      {R"({"anyOf": [{"type": "integer"}, {"type": "boolean"}]})", false,
       JsonTypeSet::kInteger | JsonTypeSet::kBoolean},
      {"{}", false, JsonTypeSet::kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    LoadResult<OpenApi3Parameter> built =
        build_parameter_model_query_openapi3("q", StyleCode::form, true, json(c.schema), jsonschema::Draft::draft4);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built.value().hints.numeric_string, c.numeric_string);
    EXPECT_EQ(built.value().hints.types.bits, c.types);
  }
}

TEST(ParameterModel, RequestSideDropsReadOnlyProperties) {
  LoadResult<OpenApi3Parameter> built = build_parameter_model_query_openapi3(
      "q", StyleCode::deep_object, true, json(R"({"type": "object", "xml": {"name": "x"}, "required": ["id", "n"],
               "properties": {"id": {"readOnly": true}, "n": {"type": "string"}}})"),
      jsonschema::Draft::draft4);
  ASSERT_TRUE(built.ok());
  // The readOnly property "id" leaves both properties and required, and the xml member is dropped
  // too.
  EXPECT_EQ(built.value().schema,
            json(R"({"type": "object", "required": ["n"], "properties": {"n": {"type": "string"}}})"));
}

// Swagger 2.0 bodies: marks chosen by the operation's form media type.
TEST(ParameterModel, SwaggerBodyMarks) {
  struct Case {
    std::optional<std::string> form;
    const char* schema;
    std::vector<std::string> entries;
  };
  const char* const binary = R"({"type": "string", "format": "binary"})";
  const char* const form_object = R"({"type": "object", "properties": {"n": {"type": "string"}}})";
  // A binary string is valid only with or without a form type. Under text/plain, minLength stays
  // both but type becomes valid. With no form type, every entry stays both. Under either form
  // media type, the properties subtree becomes valid while the root stays both.
  const Case cases[] = {
      {std::nullopt, binary, {"=node:valid", "/format=kw:valid", "/type=kw:valid"}},
      {"application/json", binary, {"=node:valid", "/format=kw:valid", "/type=kw:valid"}},
      {"text/plain", R"({"type": "string", "minLength": 2})", {"=node:both", "/minLength=kw:both", "/type=kw:valid"}},
      {std::nullopt, R"({"type": "string", "minLength": 2})", {"=node:both", "/minLength=kw:both", "/type=kw:both"}},
      // "/properties" turns valid_only in the same pass as the root's decision, which stays both.
      {"application/x-www-form-urlencoded",
       form_object,
       {"=node:both", "/properties=kw:valid", "/properties/n=node:valid", "/properties/n/type=kw:valid",
        "/type=kw:valid"}},
      {"multipart/form-data",
       form_object,
       {"=node:both", "/properties=kw:valid", "/properties/n=node:valid", "/properties/n/type=kw:valid",
        "/type=kw:valid"}},
      {std::nullopt,
       form_object,
       {"=node:both", "/properties=kw:both", "/properties/n=node:both", "/properties/n/type=kw:both", "/type=kw:both"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.value_or("(none)") + " " + c.schema);
    std::string parameter = std::string(R"({"name": "b", "in": "body", "schema": )") + c.schema + "}";
    // The body media type is set to "text/csv" so the check below shows body.media_type is taken
    // from the resolver's body context.
    Parsed parsed = parse(kSwaggerRoot, parameter.c_str(), c.form, "text/csv");
    ASSERT_TRUE(parsed.parameter.has_value()) << parsed.error;
    const auto& body = std::get<Swagger2Body>(parsed.parameter->form);
    EXPECT_EQ(body.name, "b");
    EXPECT_EQ(body.media_type, "text/csv");
    EXPECT_EQ(parsed.parameter->location(), ParameterLocation::body);
    EXPECT_EQ(dump(body.keyword_map), c.entries);
  }
  // Property hints are keyed by property name and take their types from each property's schema.
  Parsed object =
      parse(kSwaggerRoot, R"({"name": "b", "in": "body", "schema": {"properties": {"n": {"type": "integer"}}}})");
  const auto& body = std::get<Swagger2Body>(object.parameter->form);
  ASSERT_EQ(body.property_hints.size(), 1u);
  EXPECT_EQ(body.property_hints.at("n").types.bits, JsonTypeSet::kInteger);
}

TEST(PropagateValidOnly, UsesTheFlagsAsTheyWereAtTheStart) {
  using kwtally::ExpectedOutcomes;
  using kwtally::KeywordKind;
  kwtally::KeywordMap map;
  const KeywordKind both = KeywordKind::keyword(ExpectedOutcomes::both);
  const KeywordKind valid = KeywordKind::keyword(ExpectedOutcomes::valid_only);
  // Outcome of the expected map: /not/properties/a turns valid, and so does /not/properties, but
  // /not stays both. /items/properties/c turns valid because its one keyword is valid, while
  // /items/properties/a stays both because of maximum, so /items stays both. /notx, /x and /x/y
  // keep their marks.
  map.add_keyword_entry("", KeywordKind::schema_node(ExpectedOutcomes::both));
  map.add_keyword_entry("/not", both);
  map.add_keyword_entry("/not/properties", both);
  map.add_keyword_entry("/not/properties/a", KeywordKind::schema_node(ExpectedOutcomes::both));
  map.add_keyword_entry("/not/properties/a/minLength", valid);
  map.add_keyword_entry("/type", both);  // its members do not count
  map.add_keyword_entry("/type/0", KeywordKind::member(ExpectedOutcomes::valid_only));
  map.add_keyword_entry("/notx", valid);  // shares a prefix with "/not" but is not below it
  map.add_keyword_entry("/x", KeywordKind::keyword(ExpectedOutcomes::invalid_only));
  map.add_keyword_entry("/x/y", valid);
  // No entry for "/items/properties": the walk up passes it. "/a/maximum" comes back to ancestors
  // that one valid_only keyword marked already, and must carry its mark on up to "/items".
  map.add_keyword_entry("/items", KeywordKind::schema_node(ExpectedOutcomes::both));
  map.add_keyword_entry("/items/properties/a", KeywordKind::schema_node(ExpectedOutcomes::both));
  map.add_keyword_entry("/items/properties/a/minimum", valid);
  map.add_keyword_entry("/items/properties/c", KeywordKind::schema_node(ExpectedOutcomes::both));
  map.add_keyword_entry("/items/properties/c/minimum", valid);
  map.add_keyword_entry("/items/properties/a/maximum", both);
  propagate_valid_only(map);
  EXPECT_EQ(dump(map),
            (std::vector<std::string>{"=node:both", "/items=node:both", "/items/properties/a=node:both",
                                      "/items/properties/a/maximum=kw:both", "/items/properties/a/minimum=kw:valid",
                                      "/items/properties/c=node:valid", "/items/properties/c/minimum=kw:valid",
                                      "/not=kw:both", "/not/properties=kw:valid", "/not/properties/a=node:valid",
                                      "/not/properties/a/minLength=kw:valid", "/notx=kw:valid", "/type=kw:both",
                                      "/type/0=member:valid", "/x=kw:invalid", "/x/y=kw:valid"}));
}

// ---- the operation's list

std::vector<std::string> parameter_list(const Operation& op) {
  // Each entry reads "location:name"; for a Swagger body the second part is the media type, as the
  // expected lists show.
  std::vector<std::string> out;
  for (const Parameter& p : op.parameters) {
    out.push_back(std::string(parameter_location_text(p.location())) + ":" + std::string(p.name()));
  }
  return out;
}

// Builds a "get" operation, with path_parameters given as a JSON array of path-level definitions.
// The item must receive an operation, since begin() is dereferenced.
Operation build(const char* root_text, const char* path_template, const char* path_parameters, const char* operation) {
  const JsonValue root = json(root_text);
  const JsonValue shared = json(path_parameters);
  ReferenceResolver resolver(root, document_dialect(root), std::nullopt);
  PathItem item;
  // The span views shared's elements and is used only while shared lives, within this call.
  std::span<const JsonValue> path_level = shared.elements();
  if (document_dialect(root) == SchemaDialect::swagger2) {
    build_operation_swagger2(item, "get", path_template, json(operation), resolver, path_level);
  } else {
    build_operation_openapi3(item, "get", path_template, json(operation), resolver, path_level);
  }
  return std::move((*item.begin()).operation);
}

TEST(OperationParameters, MergeOrder) {
  struct Case {
    const char* name;
    const char* root;
    const char* path_template;
    const char* path_level;
    const char* operation;
    std::vector<std::string> list;
  };
  // An operation definition with the same name and location replaces the path-level one in its
  // place. Implicit path parameters come from the template's braces and are appended in order,
  // once per name. An unclosed brace takes the rest of the template, and empty braces name
  // nothing. A missing reference drops only that entry. Chain is followed one step and yields no
  // parameter.
  const Case cases[] = {
      {"path-level without schema is left out",
       kOpenApi3Root,
       "/p/{id}",
       R"([{"name": "id", "in": "path"}])",
       R"({"parameters": [{"name": "id", "in": "path", "schema": {"type": "integer"}}]})",
       {"path:id"}},
      {"operation definition replaces in place",
       kOpenApi3Root,
       "/p",
       R"([{"name": "a", "in": "query", "schema": {}}, {"name": "b", "in": "query", "schema": {}}])",
       R"({"parameters": [{"name": "a", "in": "query", "schema": {"type": "integer"}}]})",
       {"query:a", "query:b"}},
      {"names compare byte for byte",
       kOpenApi3Root,
       "/p",
       R"([{"name": "X-Id", "in": "header", "schema": {}}])",
       R"({"parameters": [{"name": "x-id", "in": "header", "schema": {}}]})",
       {"header:X-Id", "header:x-id"}},
      {"same name, other location",
       kOpenApi3Root,
       "/p",
       R"([{"name": "a", "in": "query", "schema": {}}])",
       R"({"parameters": [{"name": "a", "in": "header", "schema": {}}]})",
       {"query:a", "header:a"}},
      {"implicit path parameters come last, in template order",
       kOpenApi3Root,
       "/users/{id}/posts/{postId}",
       "[]",
       R"({"parameters": [{"name": "q", "in": "query", "schema": {}}]})",
       {"query:q", "path:id", "path:postId"}},
      {"a name twice gives one", kOpenApi3Root, "/a/{id}/b/{id}", "[]", "{}", {"path:id"}},
      {"an unclosed brace names the rest", kOpenApi3Root, "/files/{path", "[]", "{}", {"path:path"}},
      {"empty braces name nothing", kOpenApi3Root, "/x/{}/{*rest}", "[]", "{}", {"path:*rest"}},
      {"declared path parameter is not repeated",
       kOpenApi3Root,
       "/p/{id}",
       "[]",
       R"({"parameters": [{"name": "id", "in": "path", "schema": {"type": "integer"}}]})",
       {"path:id"}},
      {"a missing reference leaves one out",
       kOpenApi3Root,
       "/p",
       "[]",
       R"({"parameters": [{"$ref": "#/components/parameters/Gone"}, {"$ref": "#/components/parameters/Limit"}]})",
       {"query:limit"}},
      {"a reference is followed once",
       kOpenApi3Root,
       "/p",
       "[]",
       R"({"parameters": [{"$ref": "#/components/parameters/Chain"}]})",
       {}},
      {"swagger body and implicit path",
       kSwaggerRoot,
       "/pets/{petId}",
       "[]",
       R"({"parameters": [{"name": "pet", "in": "body", "schema": {"$ref": "#/definitions/Pet"}},
                          {"name": "petId", "in": "path", "type": "integer"}]})",
       {"body:application/json", "path:petId"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Operation op = build(c.root, c.path_template, c.path_level, c.operation);
    EXPECT_EQ(parameter_list(op), c.list);
  }
}

TEST(OperationParameters, ImplicitPathParameterIsAString) {
  Operation op = build(kSwaggerRoot, "/u/{id}", "[]", "{}");
  ASSERT_EQ(op.parameters.size(), 1u);
  const auto& p = std::get<Swagger2Parameter>(op.parameters[0].form);
  // A Swagger implicit path parameter is a string with csv format and string hints; the OpenAPI 3
  // one uses simple style with explode false.
  EXPECT_EQ(p.schema, json(R"({"type": "string"})"));
  EXPECT_EQ(p.collection_format, StyleCode::csv);
  EXPECT_EQ(p.hints.types.bits, JsonTypeSet::kString);
  Operation op3 = build(kOpenApi3Root, "/u/{id}", "[]", "{}");
  const auto& p3 = std::get<OpenApi3Parameter>(op3.parameters[0].form);
  EXPECT_EQ(p3.style, StyleCode::simple);
  EXPECT_FALSE(p3.explode);
}

// The Swagger 2.0 media-type context reaches body definitions of its own operation only.
TEST(OperationParameters, SwaggerBodySeesItsOwnConsumes) {
  const char* root = R"({"swagger": "2.0", "consumes": ["application/xml"]})";
  // The operation's consumes gives the body "multipart/form-data"; the second operation, with no
  // consumes, takes the root's "application/xml".
  Operation form = build(root, "/a", "[]",
                         R"({"consumes": ["multipart/form-data"], "parameters": [{"name": "b", "in": "body",
                             "schema": {"type": "string", "format": "binary"}}]})");
  EXPECT_EQ(parameter_list(form), (std::vector<std::string>{"body:multipart/form-data"}));
  Operation plain = build(root, "/b", "[]", R"({"parameters": [{"name": "b", "in": "body", "schema": {}}]})");
  EXPECT_EQ(parameter_list(plain), (std::vector<std::string>{"body:application/xml"}));
}

TEST(OperationParameters, SharedDefinitionsCompileOnce) {
  const JsonValue root = json(R"({"openapi": "3.1.0", "components": {"parameters": {
      "Page": {"name": "page", "in": "query", "schema": {"type": "integer", "minimum": 1}}}}})");
  ReferenceResolver resolver(root, SchemaDialect::openapi31, std::nullopt);
  PathItem item;
  const JsonValue op = json(R"({"parameters": [{"$ref": "#/components/parameters/Page"},
      {"name": "size", "in": "query", "schema": {"minimum": 1, "type": "integer"}}]})");
  // One resolver serves three operations, each with Page, size and the implicit {a}: nine schema
  // lookups in all.
  for (const char* method : {"get", "put", "post"}) build_operation_openapi3(item, method, "/x/{a}", op, resolver, {});
  const SchemaCache& cache = schema_cache_of(resolver);
  // Page's and size's schemas list minimum and type in opposite orders yet share one compile, so 9
  // lookups = 2 compiles + 7 hits.
  EXPECT_EQ(cache.compiles(), 2u);  // the integer schema, the implicit string
  EXPECT_EQ(cache.compile_hits(), 7u);
  const Operation& get = *item.get(http::Method::GET);
  // Sharing the compiled schema does not change the marks: minimum stays kw:both.
  EXPECT_EQ(kind_at(get.parameters[0].model().keyword_map, "/minimum"), "kw:both");
}

// Schemas equal in value but spelled differently are marked by their own texts: a load that met the
// first one before gives the second the map it has alone.
TEST(OperationParameters, NumberTextsKeepTheirOwnMarks) {
  struct Case {
    const char* name;
    const char* root;
    const char* first;
    const char* second;
  };
  // Each pair is equal as numbers but written differently (0 and 0.0, 0e0 and 0, 1 and 1.0), and
  // each pair is tried in both orders where the order matters.
  const Case cases[] = {
      {"minLength 0 then 0.0", kOpenApi3Root,
       R"({"name": "q", "in": "query", "schema": {"type": "string", "minLength": 0}})",
       R"({"name": "q", "in": "query", "schema": {"type": "string", "minLength": 0.0}})"},
      {"minItems 0e0 then 0", kOpenApi3Root,
       R"({"name": "q", "in": "query", "schema": {"type": "array", "minItems": 0e0}})",
       R"({"name": "q", "in": "query", "schema": {"type": "array", "minItems": 0}})"},
      {"minProperties 0 then 0.0, six levels down", kOpenApi3Root,
       R"({"name": "q", "in": "query", "schema": {"properties": {"a": {"properties": {"b": {"properties": {
           "c": {"minProperties": 0}}}}}}}})",
       R"({"name": "q", "in": "query", "schema": {"properties": {"a": {"properties": {"b": {"properties": {
           "c": {"minProperties": 0.0}}}}}}}})"},
      {"path minLength 1 then 1.0", kOpenApi3Root,
       R"({"name": "id", "in": "path", "schema": {"type": "string", "minLength": 1}})",
       R"({"name": "id", "in": "path", "schema": {"type": "string", "minLength": 1.0}})"},
      {"path minLength 1.0 then 1", kOpenApi3Root,
       R"({"name": "id", "in": "path", "schema": {"type": "string", "minLength": 1.0}})",
       R"({"name": "id", "in": "path", "schema": {"type": "string", "minLength": 1}})"},
      {"array minItems 1 then 1.0", kSwaggerRoot,
       R"({"name": "q", "in": "query", "type": "array", "items": {"type": "integer"}, "minItems": 1})",
       R"({"name": "q", "in": "query", "type": "array", "items": {"type": "integer"}, "minItems": 1.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonValue root = json(c.root);
    ReferenceResolver resolver(root, document_dialect(root), std::nullopt);
    // The first parse runs on the shared resolver so the second can meet what the first left in
    // its cache.
    ASSERT_TRUE(parse_parameter(resolver, json(c.first)).ok());
    LoadResult<Parameter> second = parse_parameter(resolver, json(c.second));
    ASSERT_TRUE(second.ok());
    // A fresh parse of the second text alone, with its own resolver, gives the reference map and
    // schema.
    Parsed alone = parse(c.root, c.second);
    ASSERT_TRUE(alone.parameter.has_value()) << alone.error;
    EXPECT_EQ(dump(second.value().model().keyword_map), dump(alone.parameter->model().keyword_map));
    // write_json compares the written texts, so 0.0 must not turn into 0 through the cache.
    EXPECT_EQ(write_json(second.value().model().schema), write_json(alone.parameter->model().schema));
  }
}

}  // namespace
}  // namespace lumivore::openapi
