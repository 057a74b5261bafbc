// Parameter and body checks of both dialects against recorded interactions.
//
// Each check's value is made visible through the schema's own keywords: an "enum" holding exactly
// the value the check should build counts valid once per validation of that value, and the root
// entry "" counts every validated value once.
#include "openapi/record/parameter_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/json_literal.h"
#include "openapi/load/document_loader.h"
#include "openapi/load/operation_builder.h"
#include "openapi/decode/query_parameters.h"
#include "openapi/record/operation_maps.h"
#include "openapi/record/recording_plan.h"
#include "openapi/load/reference_resolver.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

constexpr double kTime = 1700000000.5;

// One operation built from its JSON under a document of the given dialect.
Operation build(std::string_view document, std::string_view operation, std::string_view path = "/p") {
  const JsonValue root = json(document);
  const JsonValue value = json(operation);
  PathItem item;
  ReferenceResolver resolver(root, document_dialect(root), std::nullopt);
  if (document_dialect(root) == SchemaDialect::swagger2) {
    build_operation_swagger2(item, "post", path, value, resolver, {});
  } else {
    build_operation_openapi3(item, "post", path, value, resolver, {});
  }
  EXPECT_EQ(item.size(), 1u);
  return std::move((*item.begin()).operation);
}

Operation oas3(std::string_view operation, std::string_view path = "/p") {
  return build(R"({"openapi":"3.0.3"})", operation, path);
}
Operation swagger2(std::string_view operation, std::string_view path = "/p") {
  return build(R"({"swagger":"2.0"})", operation, path);
}

Interaction request(std::string_view url, std::vector<std::pair<std::string, std::string>> headers = {},
                    std::optional<std::string> body = std::nullopt) {
  url::UrlParseResult parsed = url::parse_url(url);
  EXPECT_TRUE(parsed.ok()) << url;
  Interaction interaction{http::Method::POST, std::move(parsed).value(), std::move(body), {}, std::nullopt, kTime};
  for (const auto& [name, value] : headers) interaction.headers.insert(name, value);
  return interaction;
}

// Runs every check of `operation` once, as recording does.
void check_all(Operation& operation, const Interaction& interaction, const PathCaptures* captures = nullptr,
               const ParameterRemap* remap = nullptr) {
  QueryParameters query;
  parse_query_parameters(query, interaction, has_deep_object_query(operation));
  const RequestBody body = select_request_body(operation.parameters, interaction);
  kwtally::CountPlan plan;
  for (std::size_t i = 0; i < operation.parameters.size(); ++i)
    check_parameter(captures, interaction, query, operation.parameters[i], i, interaction.timestamp, remap, body, plan);
  plan.apply(OperationMaps(operation));
}

const kwtally::KeywordMap& map_of(const Operation& operation, std::string_view name) {
  for (const Parameter& p : operation.parameters) {
    if (p.name() == name) return p.model().keyword_map;
  }
  ADD_FAILURE() << "no parameter " << name;
  static const kwtally::KeywordMap kNone;
  return kNone;
}

// "valid/invalid/not_applicable" of the entry at `key`, or "none".
std::string counts(const Operation& operation, std::string_view name, std::string_view key) {
  const kwtally::KeywordEntry* e = map_of(operation, name).find(key);
  if (e == nullptr) return "none";
  return std::to_string(e->valid) + "/" + std::to_string(e->invalid) + "/" + std::to_string(e->not_applicable);
}

std::uint64_t hits(const Operation& operation, std::string_view name) { return map_of(operation, name).hits(); }

// ---------------------------------------------------------------- OpenAPI 3

TEST(CheckOpenApi3, QueryTakesTheFirstValueAndCountsOncePerCheck) {
  Operation op = oas3(R"({"parameters":[{"name":"limit","in":"query","schema":{"type":"integer","enum":[5]}}]})");
  check_all(op, request("http://h/p?limit=5&limit=7"));
  EXPECT_EQ(hits(op, "limit"), 1u);
  EXPECT_EQ(counts(op, "limit", "/enum"), "1/0/0");
  check_all(op, request("http://h/p?other=1"));
  EXPECT_EQ(hits(op, "limit"), 1u);  // not carried: no count
}

TEST(CheckOpenApi3, EveryCandidateIsValidated) {
  Operation op = oas3(R"({"parameters":[{"name":"limit","in":"query","schema":{"type":["integer","string"]}}]})");
  check_all(op, request("http://h/p?limit=5"));
  EXPECT_EQ(hits(op, "limit"), 1u);
  EXPECT_EQ(counts(op, "limit", ""), "2/0/0");  // the Number 5 and the String "5"
}

TEST(CheckOpenApi3, HeadersAndCookies) {
  Operation op = oas3(R"({"parameters":[
      {"name":"X-Trace","in":"header","schema":{"type":"string","enum":["t1"]}},
      {"name":"sid","in":"cookie","schema":{"type":"string","enum":["abc"]}}]})");
  check_all(op, request("http://h/p", {{"x-trace", "t1"}, {"Cookie", "a=1; sid = abc ;b;sid=zzz"}}));
  EXPECT_EQ(counts(op, "X-Trace", "/enum"), "1/0/0");
  EXPECT_EQ(counts(op, "sid", "/enum"), "1/0/0");
  check_all(op, request("http://h/p", {{"cookie", "Sid=abc; b"}}));  // names are case-sensitive
  EXPECT_EQ(hits(op, "X-Trace"), 1u);
  EXPECT_EQ(hits(op, "sid"), 1u);
}

TEST(CheckOpenApi3, DeepObject) {
  Operation op = oas3(R"({"parameters":[{"name":"filter","in":"query","style":"deepObject","schema":{
      "type":"object","properties":{"min":{"type":"integer"}},
      "enum":[{"min":3,"max":["x","y"],"n":12}]}}]})");
  // Undeclared members are coerced under the empty schema's hints: "12" is a number.
  check_all(op, request("http://h/p?filter[min]=3&filter[max]=x&filter[max]=y&filter[n]=12"));
  EXPECT_EQ(counts(op, "filter", "/enum"), "1/0/0");
  check_all(op, request("http://h/p?filter=3"));
  EXPECT_EQ(hits(op, "filter"), 1u);
}

TEST(CheckOpenApi3, ExplodedQueryValues) {
  Operation op = oas3(R"({"parameters":[
      {"name":"p","in":"query","schema":{"type":"object","properties":{"a":{"type":"integer"},"b":{}},"enum":[{"a":1}]}},
      {"name":"ids","in":"query","schema":{"type":"array","items":{"type":"integer"},"enum":[[1,2]]}},
      {"name":"f","in":"query","schema":{"type":"object","properties":{"size":{"type":"object",
          "properties":{"min":{"type":"integer"}}}},"enum":[{"size":{"min":3}}]}},
      {"name":"w","in":"query","schema":{"allOf":[{"type":"array","items":{"type":"string"}}]}}]})");
  check_all(op, request("http://h/p?a=1&c=2&ids=1&ids=2&f.size.min=3&w=12&w=ab"));
  EXPECT_EQ(counts(op, "p", "/enum"), "1/0/0");
  EXPECT_EQ(counts(op, "ids", "/enum"), "1/0/0");
  EXPECT_EQ(counts(op, "w", "/allOf/0/items/type"), "2/0/0");  // the items of an "allOf" part
  EXPECT_EQ(counts(op, "f", "/enum"), "1/0/0");                // no property of f is a query key: dotted keys
  // Only c=2: no property key, no dotted key p.something: nothing counted.
  check_all(op, request("http://h/p?c=2"));
  EXPECT_EQ(hits(op, "p"), 1u);
  EXPECT_EQ(hits(op, "ids"), 1u);
  EXPECT_EQ(hits(op, "f"), 1u);
  EXPECT_EQ(hits(op, "w"), 1u);
}

// Array parameters and form properties whose schema is a reference (or a chain of them, or a branch
// that is one) are read as the schema it names: "12" under string items stays a String, integer
// items read integers, a text under a branch naming a string schema is that String, not an array. A
// percent-encoded pointer names the schema whose name it encodes.
TEST(CheckOpenApi3, ReferencedSchemasAreReadAsWhatTheyName) {
  const JsonValue root = json(R"({"openapi":"3.0.3","components":{"schemas":{
      "Ids":{"type":"array","items":{"type":"string"}},
      "Nums":{"type":"array","items":{"$ref":"#/components/schemas/Num"}},
      "Num":{"type":"integer"},
      "Alias":{"$ref":"#/components/schemas/Nums"},
      "S":{"type":"string"},
      "Form A":{"type":"object","properties":{"ids":{"$ref":"#/components/schemas/Alias"},
          "code":{"anyOf":[{"$ref":"#/components/schemas/S"}]},"n":{"type":"integer"}}}}}})");
  const JsonValue value = json(R"({"parameters":[
      {"name":"ids","in":"query","schema":{"$ref":"#/components/schemas/Ids"}},
      {"name":"nums","in":"query","schema":{"$ref":"#/components/schemas/Alias"}},
      {"name":"csv","in":"query","explode":false,"schema":{"$ref":"#/components/schemas/Alias"}},
      {"name":"path","in":"path","required":true,"schema":{"$ref":"#/components/schemas/Alias"}},
      {"name":"code","in":"query","schema":{"anyOf":[{"$ref":"#/components/schemas/S"},{"type":"string"}]}}],
      "requestBody":{"content":{"application/x-www-form-urlencoded":{
          "schema":{"$ref":"#/components/schemas/Form%20A"}}}}})");
  PathItem item;
  ReferenceResolver resolver(root, document_dialect(root), std::nullopt);
  build_operation_openapi3(item, "post", "/p/{path}", value, resolver, {});
  Operation& op = (*item.begin()).operation;
  PathCaptures captures;
  captures.push_back({"path", "3,4"});
  check_all(op,
            request("http://h/p/3,4?ids=12&ids=ab&nums=1&nums=2&csv=1,2&code=ab",
                    {{"Content-Type", "application/x-www-form-urlencoded"}}, "ids=5&ids=6&code=ab&code=cd&n=5"),
            &captures);
  EXPECT_EQ(counts(op, "ids", "/components/schemas/Ids/items/type"), "2/0/0");
  for (const char* name : {"nums", "csv", "path", "application/x-www-form-urlencoded"}) {
    EXPECT_EQ(counts(op, name, "/components/schemas/Num/type"), "2/0/0") << name;
  }
  EXPECT_EQ(counts(op, "code", "/anyOf"), "1/0/0");
  EXPECT_EQ(counts(op, "code", "/anyOf/1/type"), "1/0/0");
  EXPECT_EQ(counts(op, "code", "/components/schemas/S/type"), "1/0/0");
  EXPECT_EQ(counts(op, "application/x-www-form-urlencoded", "/components/schemas/Form A/properties/code/anyOf"),
            "1/0/0");
  EXPECT_EQ(counts(op, "application/x-www-form-urlencoded", "/components/schemas/Form A/properties/n/type"), "1/0/0");
}

TEST(CheckOpenApi3, PathValues) {
  Operation op = oas3(R"({"parameters":[{"name":"id","in":"path","required":true,
      "schema":{"type":"array","items":{"type":"integer"},"enum":[[4,2]]}}]})",
                      "/p/{id}");
  PathCaptures captures;
  captures.push_back({"id", "4%2C2"});
  check_all(op, request("http://h/p/x"), &captures);
  EXPECT_EQ(counts(op, "id", "/enum"), "1/0/0");
  // Not UTF-8 after decoding, no captures, no such capture: no count.
  PathCaptures bad;
  bad.push_back({"id", "%FF"});
  check_all(op, request("http://h/p/x"), &bad);
  check_all(op, request("http://h/p/x"));
  PathCaptures other;
  other.push_back({"name", "4,2"});
  check_all(op, request("http://h/p/x"), &other);
  EXPECT_EQ(hits(op, "id"), 1u);
  // A batch's remap names the capture of the partner template.
  ParameterRemap remap{{"id", "name"}};
  check_all(op, request("http://h/p/x"), &other, &remap);
  EXPECT_EQ(counts(op, "id", "/enum"), "2/0/0");
}

TEST(CheckOpenApi3, RequestBodies) {
  Operation op = oas3(R"({"requestBody":{"content":{
      "application/json":{"schema":{"type":"object"}},
      "text/csv":{"schema":{"type":"string","enum":["a,b"]}},
      "application/xml":{"schema":{"type":"object","properties":{"id":{"type":"integer"}},"enum":[{"id":7}]}},
      "multipart/form-data":{"schema":{"type":"string","format":"binary"}}}}})");
  check_all(op, request("http://h/p", {{"Content-Type", "application/json; charset=utf-8"}}, R"({"a":1})"));
  EXPECT_EQ(hits(op, "application/json"), 1u);
  EXPECT_EQ(counts(op, "application/json", ""), "1/0/0");
  // Not JSON: counted, nothing traced.
  check_all(op, request("http://h/p", {{"Content-Type", "application/json"}}, "{oops"));
  EXPECT_EQ(hits(op, "application/json"), 2u);
  EXPECT_EQ(counts(op, "application/json", ""), "1/0/0");
  // Essences differ: text/plain reaches no model; text/csv reaches its own.
  check_all(op, request("http://h/p", {{"Content-Type", "text/plain"}}, "a,b"));
  EXPECT_EQ(hits(op, "text/csv"), 0u);
  check_all(op, request("http://h/p", {{"Content-Type", "TEXT/CSV"}}, "a,b"));
  EXPECT_EQ(counts(op, "text/csv", "/enum"), "1/0/0");
  check_all(op, request("http://h/p", {{"Content-Type", "application/xml"}}, R"(<Pet id="7"/>)"));
  EXPECT_EQ(counts(op, "application/xml", "/enum"), "1/0/0");
  check_all(op, request("http://h/p", {{"Content-Type", "application/xml"}}, "<Pet>"));  // fails to convert
  EXPECT_EQ(hits(op, "application/xml"), 2u);
  EXPECT_EQ(counts(op, "application/xml", ""), "1/0/0");
  // A binary multipart body is taken whole as a String, boundary or not.
  check_all(op, request("http://h/p", {{"Content-Type", "multipart/form-data"}}, "\xFF raw"));
  EXPECT_EQ(counts(op, "multipart/form-data", ""), "1/0/0");
  // No body, no content type, or one that does not parse: nothing.
  check_all(op, request("http://h/p", {{"Content-Type", "application/json"}}));
  check_all(op, request("http://h/p", {}, "{}"));
  check_all(op, request("http://h/p", {{"Content-Type", "application/json ;x=1"}}, "{}"));
  EXPECT_EQ(hits(op, "application/json"), 2u);
}

// One body counts on one model: the key equal to the content type, else the same essence, else a
// "type/*" range, else "*/*". The declared key's case does not matter; a key that is no media type
// takes nothing.
TEST(CheckOpenApi3, EachBodyCountsOnOneModel) {
  constexpr const char* kContent = R"({"requestBody":{"content":{
      "application/json":{"schema":{}},
      "application/json; charset=utf-8":{"schema":{}},
      "application/*":{"schema":{}},
      "*/*":{"schema":{}},
      "Text/Plain":{"schema":{}},
      "no media type":{"schema":{}}}}})";
  struct Case {
    const char* content_type;
    const char* model;  // nullptr: no model counts
  };
  const Case cases[] = {
      {"application/json", "application/json"},
      {"application/json; charset=utf-8", "application/json; charset=utf-8"},
      {"application/json; charset=UTF-8", "application/json; charset=utf-8"},
      {"application/json; v=2", "application/json"},  // the first key of that essence
      {"APPLICATION/JSON", "application/json"},
      {"application/xml", "application/*"},
      {"application/problem+json", "application/*"},
      {"text/plain", "Text/Plain"},
      {"text/plain; charset=utf-8", "Text/Plain"},
      {"text/csv", "*/*"},
      {"image/png", "*/*"},
      {"no media type", nullptr},
      {"application/json ;x=1", nullptr},  // does not parse
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    Operation op = oas3(kContent);
    check_all(op, request("http://h/p", {{"Content-Type", c.content_type}}, "{}"));
    for (const Parameter& p : op.parameters) {
      const bool expected = c.model != nullptr && p.name() == c.model;
      EXPECT_EQ(p.model().keyword_map.hits(), expected ? 1u : 0u) << p.name();
    }
  }
  // Without wildcards, a content type of another essence reaches nothing.
  Operation json_only = oas3(R"({"requestBody":{"content":{"application/json":{"schema":{}}}}})");
  check_all(json_only, request("http://h/p", {{"Content-Type", "text/json"}}, "{}"));
  EXPECT_EQ(hits(json_only, "application/json"), 0u);
}

TEST(CheckOpenApi3, FormBodyModels) {
  Operation op = oas3(R"({"requestBody":{"content":{
      "application/x-www-form-urlencoded":{"schema":{"type":"object","properties":{"age":{"type":"integer"}},
          "enum":[{"age":30,"x":true}]}},
      "multipart/form-data":{"schema":{"type":"object","properties":{"age":{"type":"integer"}},
          "enum":[{"age":30}]}}}}})");
  check_all(op, request("http://h/p", {{"Content-Type", "application/x-www-form-urlencoded"}}, "age=30&x=1"));
  EXPECT_EQ(counts(op, "application/x-www-form-urlencoded", "/enum"), "1/0/0");
  const std::string multipart = "--b\r\nContent-Disposition: form-data; name=\"age\"\r\n\r\n30\r\n--b--\r\n";
  check_all(op, request("http://h/p", {{"Content-Type", "multipart/form-data; boundary=b"}}, multipart));
  EXPECT_EQ(counts(op, "multipart/form-data", "/enum"), "1/0/0");
  // Without a boundary: counted, no value.
  check_all(op, request("http://h/p", {{"Content-Type", "multipart/form-data"}}, multipart));
  EXPECT_EQ(hits(op, "multipart/form-data"), 2u);
  EXPECT_EQ(counts(op, "multipart/form-data", ""), "1/0/0");
}

TEST(CheckOpenApi3, CompletionTimeIsStampedOnce) {
  Operation op = oas3(R"({"parameters":[{"name":"b","in":"query","schema":{"type":"boolean"}}]})");
  check_all(op, request("http://h/p?b=yes"));
  const kwtally::KeywordMap& map = map_of(op, "b");
  ASSERT_FALSE(map.all_complete());
  Interaction later = request("http://h/p?b=maybe");
  later.timestamp = kTime + 10;
  check_all(op, later);
  EXPECT_TRUE(map.all_complete());
  EXPECT_EQ(map.completed_at(), kTime + 10);
  Interaction last = request("http://h/p?b=2");
  last.timestamp = kTime + 20;
  check_all(op, last);
  EXPECT_EQ(map.completed_at(), kTime + 10);
  EXPECT_EQ(map.hits(), 3u);
}

// ---------------------------------------------------------------- Swagger 2.0

TEST(CheckSwagger2, QueryCollectionFormats) {
  Operation op = swagger2(R"({"parameters":[
      {"name":"ids","in":"query","type":"array","collectionFormat":"multi","items":{"type":"integer"},"enum":[[1,2]]},
      {"name":"csv","in":"query","type":"array","items":{"type":"integer"},"enum":[[1,2]]}]})");
  check_all(op, request("http://h/p?ids=1&ids=2&csv=1,2&csv=3"));
  EXPECT_EQ(counts(op, "ids", "/enum"), "1/0/0");
  EXPECT_EQ(counts(op, "csv", "/enum"), "1/0/0");
  check_all(op, request("http://h/p?ids.0=1&other=1"));  // no dotted-key search in Swagger 2.0
  EXPECT_EQ(hits(op, "ids"), 1u);
  EXPECT_EQ(hits(op, "csv"), 1u);
}

TEST(CheckSwagger2, HeaderAndPath) {
  Operation op = swagger2(R"({"parameters":[
      {"name":"X-Ids","in":"header","type":"array","collectionFormat":"pipes","items":{"type":"integer"},"enum":[[1,2]]},
      {"name":"id","in":"path","required":true,"type":"array","collectionFormat":"ssv","items":{"type":"integer"},
       "enum":[[3,4]]}]})",
                          "/p/{id}");
  PathCaptures captures;
  captures.push_back({"id", "3%204"});
  check_all(op, request("http://h/p/x", {{"x-ids", "1|2"}}), &captures);
  EXPECT_EQ(counts(op, "X-Ids", "/enum"), "1/0/0");
  EXPECT_EQ(counts(op, "id", "/enum"), "1/0/0");
}

TEST(CheckSwagger2, BodyCountsWhateverTheContentType) {
  Operation op = swagger2(R"({"parameters":[{"name":"b","in":"body","schema":{"type":"object","enum":[{"a":1}]}}]})");
  check_all(op, request("http://h/p", {{"Content-Type", "application/json"}}, R"({"a":1})"));
  EXPECT_EQ(counts(op, "application/json", "/enum"), "1/0/0");
  // Not a media type: counted, nothing decoded.
  check_all(op, request("http://h/p", {{"Content-Type", "nonsense"}}, R"({"a":1})"));
  EXPECT_EQ(hits(op, "application/json"), 2u);
  EXPECT_EQ(counts(op, "application/json", ""), "1/0/0");
  // Form bodies decode too; the undeclared field's "1" reads as true, so {"a": true} violates.
  check_all(op, request("http://h/p", {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=1"));
  EXPECT_EQ(counts(op, "application/json", ""), "1/1/0");
  // No content type or no body: nothing.
  check_all(op, request("http://h/p", {}, "{}"));
  check_all(op, request("http://h/p", {{"Content-Type", "application/json"}}));
  EXPECT_EQ(hits(op, "application/json"), 3u);
}

TEST(CheckSwagger2, FormData) {
  Operation op = swagger2(R"({"consumes":["multipart/form-data"],"parameters":[
      {"name":"file","in":"formData","type":"file"},
      {"name":"n","in":"formData","type":"integer","enum":[7]},
      {"name":"tags","in":"formData","type":"array","collectionFormat":"multi","items":{"type":"integer"},
       "enum":[[1,2]]}]})");
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nhello\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n7\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"tags\"\r\n\r\n1\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"tags\"\r\n\r\n2\r\n--b--\r\n";
  const std::string before = counts(op, "file", "/type");
  check_all(op, request("http://h/p", {{"Content-Type", "multipart/form-data; boundary=b"}}, body));
  EXPECT_EQ(before, "0/0/0");
  EXPECT_EQ(counts(op, "file", "/type"), "1/0/0");  // the file marker
  EXPECT_EQ(map_of(op, "file").entry(*map_of(op, "file").index_of("/type")).completed_at, kTime);
  EXPECT_EQ(hits(op, "file"), 1u);
  EXPECT_EQ(counts(op, "n", "/enum"), "1/0/0");
  EXPECT_EQ(counts(op, "tags", "/enum"), "1/0/0");
  // Urlencoded: the first pair only for a csv parameter.
  Operation form = swagger2(R"({"consumes":["application/x-www-form-urlencoded"],"parameters":[
      {"name":"ids","in":"formData","type":"array","items":{"type":"integer"},"enum":[[1,2]]}]})");
  check_all(form, request("http://h/p", {{"Content-Type", "application/x-www-form-urlencoded"}}, "ids=1,2&ids=3"));
  EXPECT_EQ(counts(form, "ids", "/enum"), "1/0/0");
  // Sent as JSON, or without the field: nothing.
  check_all(form, request("http://h/p", {{"Content-Type", "application/json"}}, R"({"ids":[1,2]})"));
  check_all(form, request("http://h/p", {{"Content-Type", "application/x-www-form-urlencoded"}}, "x=1"));
  EXPECT_EQ(hits(form, "ids"), 1u);
}

// An uploaded file's content is validated as the String it is, never split or read as a number or
// boolean; its "type": "file" cannot fail, so the file marker completes it at the first upload.
TEST(CheckSwagger2, FileContentIsText) {
  struct Case {
    const char* content;
    const char* max_length;  // counters of /maxLength (1)
    const char* enumerated;  // counters of /enum (["1,2", "true"])
  };
  const Case cases[] = {
      {"a", "1/0/0", "0/1/0"},
      {"ab", "0/1/0", "0/1/0"},
      {"1,2", "0/1/0", "1/0/0"},
      {"true", "0/1/0", "1/0/0"},
  };
  for (const char* content_type : {"multipart/form-data; boundary=b", "application/x-www-form-urlencoded"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(content_type) + " " + c.content);
      Operation op = swagger2(R"({"parameters":[
          {"name":"f","in":"formData","type":"file","maxLength":1,"enum":["1,2","true"]}]})");
      const kwtally::KeywordMap& map = map_of(op, "f");
      ASSERT_EQ(map.find("/type")->kind, kwtally::KeywordKind::keyword(kwtally::ExpectedOutcomes::valid_only));
      const std::string body = content_type[0] == 'm'
                                   ? "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" +
                                         std::string(c.content) + "\r\n--b--\r\n"
                                   : "f=" + std::string(c.content);
      check_all(op, request("http://h/p", {{"Content-Type", content_type}}, body));
      EXPECT_EQ(counts(op, "f", "/maxLength"), c.max_length);
      EXPECT_EQ(counts(op, "f", "/enum"), c.enumerated);
      EXPECT_EQ(counts(op, "f", "/type"), "1/0/0");
      EXPECT_TRUE(map.find("/type")->is_complete());
      EXPECT_EQ(map.find("/type")->completed_at, kTime);
      Interaction later = request("http://h/p", {{"Content-Type", content_type}}, body);
      later.timestamp = kTime + 5;
      check_all(op, later);
      EXPECT_EQ(counts(op, "f", "/type"), "2/0/0");
      EXPECT_EQ(map.find("/type")->completed_at, kTime);  // stamped once, when it completed
    }
  }
}

}  // namespace
}  // namespace lumivore::openapi
