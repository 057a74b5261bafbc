/*
 * Tests load_api_document and document_dialect, which turn a parsed JSON document into an ApiSpec:
 * a path table sorted by the byte order of its keys, a base path taken from the caller, "basePath"
 * or the first server, one operation per HTTP method in each path item, path items reached by
 * "$ref" (also in other files), and router registration with a shadow pass over conflicting or
 * unroutable templates. Each test builds its document with the json literal helper, loads it, and
 * reads the result back through keys_of, operation, find_item and the routes tables.
 */
#include "openapi/load/document_loader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using http::Method;
using lumivore::testing::json;

// Keys in table order, so tests can compare the sort order directly.
std::vector<std::string> keys_of(const ApiSpec& spec) {
  std::vector<std::string> keys;
  for (const PathEntry& entry : spec.paths()) keys.push_back(entry.key);
  return keys;
}

// Gives nullptr when the key has no path item or the item has no operation for the method.
const Operation* operation(const ApiSpec& spec, std::string_view key, Method method) {
  const PathItem* item = spec.find_item(key);
  return item == nullptr ? nullptr : item->get(method);
}

TEST(LoadApiDocument, PathTableInByteOrderOfKeys) {
  // Byte order puts "/B" first because 'B' (0x42) sorts below 'a' (0x61), so "/a" ends at index 1.
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0", "paths": {"/a": {}, "/c": {}, "/B": {}}})"),
                                   std::nullopt, "doc.json");
  EXPECT_EQ(keys_of(spec), (std::vector<std::string>{"/B", "/a", "/c"}));
  EXPECT_EQ(spec.find_path("/a"), std::optional<std::size_t>(1));
  EXPECT_EQ(spec.location(), std::optional<std::string>("doc.json"));
  // Each path item, even an empty one, is registered with the router.
  EXPECT_EQ(spec.routes.router.size(), 3u);
}

TEST(LoadApiDocument, WithoutPathsNothingIsRead) {
  // Four documents with no paths object: absent, an array, a top-level array and null.
  for (const char* document : {R"({"swagger": "2.0", "basePath": "/v1"})",
                               R"({"openapi": "3.0.0", "paths": [], "servers": [{"url": "/v1"}]})", "[]", "null"}) {
    SCOPED_TRACE(document);
    // The caller's "/base//" loses all trailing slashes, giving "/base", even though no paths are
    // read.
    ApiSpec spec = load_api_document(json(document), "/base//", "loc");
    EXPECT_EQ(spec.path_count(), 0u);
    EXPECT_EQ(spec.routes.router.size(), 0u);
    EXPECT_EQ(spec.base_path(), std::optional<std::string>("/base"));
    EXPECT_EQ(spec.location(), std::optional<std::string>("loc"));
    // Without a caller value the base path stays empty, so "basePath" and servers are not read
    // when paths are missing.
    EXPECT_EQ(load_api_document(json(document), std::nullopt, std::nullopt).base_path(), std::nullopt);
  }
}

// The base path as stored (trailing "/" removed), from the caller, "basePath" or the first server.
TEST(LoadApiDocument, BasePath) {
  // document_head is spliced into an object before "paths"; a missing caller or expected value
  // means nullopt.
  struct Case {
    const char* name;
    const char* document_head;  // members before "paths"
    std::optional<const char*> caller;
    std::optional<const char*> expected;
  };
  // Notable outcomes: "2.0" reads only basePath while "2.0.1" reads servers; a caller value, even
  // "", beats the document; a URL host with no path gives "" but a host alone gives nullopt; a
  // non-HTTP scheme keeps "//host/path"; "{{x}}" unescapes to "{x}"; "{v:_>4}" pads "ab" with '_'
  // to width 4, giving "__ab", while width 2000 is over the cap and gives nullopt; only the first
  // server counts.
  const Case cases[] = {
      {"swagger basePath", R"("swagger": "2.0", "basePath": "/base/")", std::nullopt, "/base"},
      {"swagger without basePath ignores servers", R"("swagger": "2.0", "servers": [{"url": "/s"}])", std::nullopt,
       std::nullopt},
      {"swagger basePath not a string", R"("swagger": "2.0", "basePath": 5)", std::nullopt, std::nullopt},
      {"swagger 2.0.1 reads servers", R"("swagger": "2.0.1", "basePath": "/b", "servers": [{"url": "/s"}])",
       std::nullopt, "/s"},
      {"caller wins", R"("swagger": "2.0", "basePath": "/base")", "/mine/", "/mine"},
      {"caller's empty text wins", R"("openapi": "3.0.0", "servers": [{"url": "/s"}])", "", ""},
      {"only slashes", R"("openapi": "3.0.0")", "///", ""},
      {"https url with path", R"("openapi": "3.0.0", "servers": [{"url": "https://api.example.com/api/"}])",
       std::nullopt, "/api"},
      {"https url without path", R"("openapi": "3.0.0", "servers": [{"url": "https://api.example.com"}])", std::nullopt,
       ""},
      {"url path is percent-encoded by the parser", R"("openapi": "3.0.0", "servers": [{"url": "http://h/a b/"}])",
       std::nullopt, "/a%20b"},
      {"absolute path", R"("openapi": "3.0.0", "servers": [{"url": "/api"}])", std::nullopt, "/api"},
      {"scheme-relative with path", R"("openapi": "3.0.0", "servers": [{"url": "//host/base"}])", std::nullopt,
       "/base"},
      {"scheme-relative host only", R"("openapi": "3.0.0", "servers": [{"url": "//host"}])", std::nullopt,
       std::nullopt},
      {"host without scheme", R"("openapi": "3.0.0", "servers": [{"url": "api.example.com/api"}])", std::nullopt,
       "/api"},
      {"host alone", R"("openapi": "3.0.0", "servers": [{"url": "api.example.com"}])", std::nullopt, std::nullopt},
      {"other scheme", R"("openapi": "3.0.0", "servers": [{"url": "ftp://files.example.com/pub"}])", std::nullopt,
       "//files.example.com/pub"},
      {"variables with defaults",
       R"("openapi": "3.0.0", "servers": [{"url": "https://{host}/{base}",
          "variables": {"host": {"default": "h.example.com"}, "base": {"default": "v2", "enum": ["v2"]}}}])",
       std::nullopt, "/v2"},
      {"host variable without default gives nothing at all",
       R"("openapi": "3.0.0", "servers": [{"url": "https://{host}/{base}",
          "variables": {"host": {"enum": ["a"]}, "base": {"default": "v2"}}}])",
       std::nullopt, std::nullopt},
      {"variable default not a string",
       R"("openapi": "3.0.0", "servers": [{"url": "/{v}", "variables": {"v": {"default": 1}}}])", std::nullopt,
       std::nullopt},
      {"variables not an object", R"("openapi": "3.0.0", "servers": [{"url": "/{v}", "variables": []}])", std::nullopt,
       std::nullopt},
      {"escaped braces", R"("openapi": "3.0.0", "servers": [{"url": "/{{x}}"}])", std::nullopt, "/{x}"},
      {"format width within the cap",
       R"("openapi": "3.0.0", "servers": [{"url": "/{v:_>4}", "variables": {"v": {"default": "ab"}}}])", std::nullopt,
       "/__ab"},
      {"format width above the cap",
       R"("openapi": "3.0.0", "servers": [{"url": "/{v:2000}", "variables": {"v": {"default": "ab"}}}])", std::nullopt,
       std::nullopt},
      {"first server only", R"("openapi": "3.0.0", "servers": [{"description": "no url"}, {"url": "/s"}])",
       std::nullopt, std::nullopt},
      {"empty servers", R"("openapi": "3.0.0", "servers": [])", std::nullopt, std::nullopt},
      {"url not a string", R"("openapi": "3.0.0", "servers": [{"url": 1}])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One path "/users/" per case, so the expected key is the base plus "/users/", e.g.
    // "/base/users/", or "/users/" when no base path results.
    const JsonValue document = json(std::string("{") + c.document_head + R"(, "paths": {"/users/": {}}})");
    std::optional<std::string_view> caller;
    // The string_view refers to a string literal, so it stays valid for the load.
    if (c.caller) caller = *c.caller;
    ApiSpec spec = load_api_document(document, caller, std::nullopt);
    std::optional<std::string> expected;
    if (c.expected) expected = *c.expected;
    EXPECT_EQ(spec.base_path(), expected);
    EXPECT_EQ(keys_of(spec), std::vector<std::string>{expected.value_or("") + "/users/"});
  }
}

TEST(LoadApiDocument, Dialect) {
  struct Case {
    const char* document;
    SchemaDialect expected;
  };
  // A string "openapi" starting with "3.1" gives 3.1; any other or non-string value, or none,
  // gives 3.0; a "swagger" member of any value, even null, gives Swagger 2 and outranks "openapi".
  const Case cases[] = {
      {R"({"openapi": "3.1.0"})", SchemaDialect::openapi31},
      {R"({"openapi": "3.1"})", SchemaDialect::openapi31},
      {R"({"openapi": "3.1.1"})", SchemaDialect::openapi31},
      {R"({"openapi": "3.0.3"})", SchemaDialect::openapi30},
      {R"({"openapi": "3.2.0"})", SchemaDialect::openapi30},
      {R"({"openapi": 3.1})", SchemaDialect::openapi30},
      {R"({})", SchemaDialect::openapi30},
      {R"({"swagger": "2.0"})", SchemaDialect::swagger2},
      {R"({"swagger": null})", SchemaDialect::swagger2},
      {R"({"swagger": "2.0", "openapi": "3.1.0"})", SchemaDialect::swagger2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(document_dialect(json(c.document)), c.expected);
  }
}

TEST(LoadApiDocument, PathItemsThatAreNotObjectsAreSkipped) {
  // Path items that are null, a string or an array are dropped from both the path table and the
  // router; an empty object is kept.
  ApiSpec spec = load_api_document(
      json(R"({"openapi": "3.0.0", "paths": {"/null": null, "/text": "x", "/list": [], "/empty": {}}})"), std::nullopt,
      std::nullopt);
  EXPECT_EQ(keys_of(spec), std::vector<std::string>{"/empty"});
  EXPECT_EQ(spec.routes.router.size(), 1u);
  EXPECT_TRUE(spec.find_item("/empty")->empty());
}

TEST(LoadApiDocument, OperationsPerMethod) {
  // Non-method members ("summary", "parameters", "servers", the "x-ext" extension with its nested
  // "get") and the unknown "fetch" yield no operations.
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0", "paths": {"/pets": {
      "summary": "pets", "parameters": [], "x-ext": {"get": {}},
      "post": {"operationId": "create"}, "get": {"operationId": "list"}, "delete": {},
      "servers": [{"url": "/x"}], "fetch": {}}}})"),
                                   std::nullopt, std::nullopt);
  const PathItem& item = *spec.find_item("/pets");
  std::vector<Method> methods;
  // Iteration yields methods in the byte order of their keys: "delete" < "get" < "post".
  for (auto entry : item) methods.push_back(entry.method);
  // Byte order of the keys.
  EXPECT_EQ(methods, (std::vector<Method>{Method::DELETE, Method::GET, Method::POST}));
  EXPECT_EQ(item.get(Method::GET)->operation_id, std::optional<std::string>("list"));
  EXPECT_EQ(spec.operation_count(), 3u);
}

// One operation per method: a method named twice keeps the later definition in the byte order of
// the keys, and an item's own members override its "$ref" target.
TEST(LoadApiDocument, MethodNamedTwiceKeepsOneOperation) {
  // Method keys match case-insensitively; in byte order "GET" < "Get" < "get", so "get" comes last
  // and its "lower" operation is kept.
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0",
      "components": {"pathItems": {"P": {"get": {"operationId": "from-ref"}, "put": {"operationId": "ref-put"}}}},
      "paths": {
        "/cases": {"GET": {"operationId": "upper"}, "get": {"operationId": "lower"}, "Get": {"operationId": "mixed"}},
        "/ref": {"$ref": "#/components/pathItems/P", "get": {"operationId": "own"}}}})"),
                                   std::nullopt, std::nullopt);
  const PathItem& cases = *spec.find_item("/cases");
  EXPECT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases.get(Method::GET)->operation_id, std::optional<std::string>("lower"));
  const PathItem& ref = *spec.find_item("/ref");
  // The own "get" replaces the referenced one, while the referenced "put" is kept, giving two
  // operations.
  EXPECT_EQ(ref.size(), 2u);
  EXPECT_EQ(ref.get(Method::GET)->operation_id, std::optional<std::string>("own"));
  EXPECT_EQ(ref.get(Method::PUT)->operation_id, std::optional<std::string>("ref-put"));

  // All nine methods, each in two spellings: still nine lanes.
  std::string item = "{";
  // Each uppercase spelling precedes the lowercase one in byte order, so every lane keeps the
  // lowercase definition and its operationId.
  for (const char* name : {"get", "put", "post", "delete", "options", "head", "patch", "trace", "query"}) {
    std::string upper(name);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    item += "\"" + upper + "\": {}, \"" + name + "\": {\"operationId\": \"" + name + "\"},";
  }
  // Turns the trailing comma into the closing brace.
  item.back() = '}';
  ApiSpec nine =
      load_api_document(json(R"({"openapi": "3.0.0", "paths": {"/all": )" + item + "}}"), std::nullopt, std::nullopt);
  EXPECT_EQ(nine.find_item("/all")->size(), 9u);
  EXPECT_EQ(nine.find_item("/all")->get(Method::TRACE)->operation_id, std::optional<std::string>("trace"));
}

TEST(LoadApiDocument, PathItemByReference) {
  // "Pets" holds a non-object "post"; "/broken" points at a missing item; "/scalar" points at a
  // string value.
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0",
      "components": {"pathItems": {
        "Pets": {"parameters": [{"name": "q", "in": "query"}], "get": {"operationId": "list"}, "summary": "s",
                 "post": "not an object"}}},
      "paths": {
        "/pets": {"$ref": "#/components/pathItems/Pets"},
        "/broken": {"$ref": "#/components/pathItems/Missing", "put": {"operationId": "kept"}},
        "/scalar": {"$ref": "#/openapi"}}})"),
                                   std::nullopt, std::nullopt);
  const PathItem& pets = *spec.find_item("/pets");
  // "parameters" and "summary" are not methods, so only get and post count.
  ASSERT_EQ(pets.size(), 2u);
  EXPECT_EQ(pets.get(Method::GET)->operation_id, std::optional<std::string>("list"));
  // A method whose value is not an object still yields an operation with its initial values.
  const Operation& post = *pets.get(Method::POST);
  EXPECT_FALSE(post.operation_id.has_value());
  EXPECT_TRUE(post.responses.empty());
  EXPECT_EQ(post.default_response.description, "");
  // A reference that does not resolve loses only the referenced operations.
  EXPECT_EQ(spec.find_item("/broken")->size(), 1u);
  // A target that is not an object contributes no operations.
  EXPECT_TRUE(spec.find_item("/scalar")->empty());
}

// A path item in another file: its references resolve against that file's directory while it is
// built, local ones against the main document; the next path item is back at the main base.
TEST(LoadApiDocument, PathItemInAnotherFile) {
  namespace fs = std::filesystem;
  // mkdtemp fills in the "XXXXXX" inside pattern's buffer and returns that buffer as the directory
  // name.
  std::string pattern = (fs::temp_directory_path() / "lumivore-load-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  fs::create_directories(dir / "specs/paths");
  // "../common.json" is relative to specs/paths, reaching specs/common.json; "#/components/..." is
  // resolved in the main document.
  std::ofstream(dir / "specs/paths/users.json") << R"({"users": {"get": {"responses": {
      "200": {"$ref": "../common.json#/responses/Ok"},
      "404": {"$ref": "#/components/responses/NotFound"}}}}})";
  std::ofstream(dir / "specs/common.json") << R"({"responses": {"Ok": {"description": "ok from common"}}})";
  const JsonValue document = json(R"({"openapi": "3.0.0",
      "components": {"responses": {"NotFound": {"description": "not found from main"}}},
      "paths": {
        "/users": {"$ref": "paths/users.json#/users"},
        "/zoo": {"get": {"responses": {"200": {"$ref": "common.json#/responses/Ok"}}}}}})");
  // All files are read during the load, so the directory can be removed before the checks.
  ApiSpec spec = load_api_document(document, std::nullopt, (dir / "specs/api.json").string());
  fs::remove_all(dir);

  const Operation& users = *operation(spec, "/users", Method::GET);
  ASSERT_EQ(users.responses.size(), 2u);
  EXPECT_EQ(users.responses[0].description, "ok from common");
  EXPECT_EQ(users.responses[1].description, "not found from main");
  const Operation& zoo = *operation(spec, "/zoo", Method::GET);
  ASSERT_EQ(zoo.responses.size(), 1u);
  EXPECT_EQ(zoo.responses[0].description, "ok from common");
}

TEST(LoadApiDocument, EmptyOperation) {
  // "get" has no "responses"; "put" has an empty "responses" object.
  ApiSpec spec =
      load_api_document(json(R"({"openapi": "3.0.0", "paths": {"/a": {"get": {}, "put": {"responses": {}}}}})"),
                        std::nullopt, std::nullopt);
  const Operation& get = *operation(spec, "/a", Method::GET);
  EXPECT_TRUE(get.parameters.empty());
  EXPECT_TRUE(get.responses.empty());
  EXPECT_TRUE(get.unexpected_responses.empty());
  EXPECT_EQ(get.default_response.description, "");
  // With no responses, the default response matches any status.
  EXPECT_EQ(get.default_response.status, StatusPattern::any());
  EXPECT_FALSE(get.has_default);
  EXPECT_TRUE(get.tags.empty());
  EXPECT_FALSE(get.operation_id.has_value());
  EXPECT_FALSE(get.shadowed_by.has_value());
  EXPECT_TRUE(get.errors.empty());
  EXPECT_EQ(get.hits, 0u);
  EXPECT_EQ(get.first_seen, 0.0);
  EXPECT_FALSE(get.deprecated);
  const Operation& put = *operation(spec, "/a", Method::PUT);
  // An empty "responses" object gives the default response the description "Default", where an
  // absent one gives "", and has_default stays false either way.
  EXPECT_EQ(put.default_response.description, "Default");
  EXPECT_FALSE(put.has_default);
}

TEST(LoadApiDocument, TemplateKeysCarryTheBasePath) {
  // The caller's "/api/" is stored as "/api" and prefixed to every key.
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0", "paths": {"/users/": {"get": {}}, "/x": {}}})"),
                                   "/api/", std::nullopt);
  EXPECT_EQ(spec.base_path(), std::optional<std::string>("/api"));
  EXPECT_EQ(keys_of(spec), (std::vector<std::string>{"/api/users/", "/api/x"}));
}

// Templates the router refuses still get their path-table entries and operations.
TEST(LoadApiDocument, RefusedTemplatesKeepTheirOperations) {
  // A dot between two parameters, a mid-path catch-all and a '#' in the path: two templates are
  // listed as unroutable and an alias "/docs/{id}" is recorded, yet all three keep their entries
  // and operations.
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0", "paths": {
      "/files/{name}.{ext}": {"get": {}}, "/x/{*rest}/y": {"get": {}}, "/docs#beta/{id}": {"get": {}}}})"),
                                   std::nullopt, std::nullopt);
  EXPECT_EQ(spec.path_count(), 3u);
  EXPECT_EQ(spec.operation_count(), 3u);
  EXPECT_EQ(spec.routes.unroutable.size(), 2u);
  EXPECT_EQ(spec.routes.aliases.count("/docs/{id}"), 1u);
}

// Operations of a template refused as conflicting are shadowed by the registered template when it
// has the same method.
TEST(LoadApiDocument, ShadowPass) {
  struct Case {
    const char* name;
    const char* paths;
    const char* refused;  // key of the refused template
    const char* winner;   // key of the registered one
  };
  // In each case the refused template's GET is shadowed by the winner, its PUT stays reachable
  // because the winner has no PUT, and the winner's GET is never shadowed.
  const Case cases[] = {
      {"same shape", R"({"/a/{id}": {"get": {}}, "/a/{name}": {"get": {}, "put": {}}})", "/a/{name}", "/a/{id}"},
      // The conflict names the route text "/a/{id}", which is not a key: the partner is found by its key.
      {"registered key with trailing slash", R"({"/a/{id}/": {"get": {}}, "/a/{name}": {"get": {}, "put": {}}})",
       "/a/{name}", "/a/{id}/"},
      {"refused key with trailing slash", R"({"/a": {"get": {}}, "/a/": {"get": {}, "put": {}}})", "/a/", "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiSpec spec = load_api_document(json(std::string(R"({"openapi": "3.0.0", "paths": )") + c.paths + "}"),
                                     std::nullopt, std::nullopt);
    ASSERT_EQ(spec.routes.conflicts.count(c.refused), 1u);
    EXPECT_EQ(operation(spec, c.refused, Method::GET)->shadowed_by, std::optional<std::string>(c.winner));
    EXPECT_FALSE(operation(spec, c.refused, Method::PUT)->shadowed_by.has_value());
    EXPECT_FALSE(operation(spec, c.winner, Method::GET)->shadowed_by.has_value());
  }
}

// Requests of one shape go to the registered template, and a method it lacks to the first conflict
// partner that has it; an operation is shadowed exactly when another template takes its method.
TEST(LoadApiDocument, ShadowPassFollowsRoutingByMethod) {
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0", "paths": {
    "/o/{a}": {"get": {}, "delete": {}},
    "/o/{b}": {"get": {}, "put": {}},
    "/o/{c}": {"put": {}, "patch": {}, "delete": {}}}})"),
                                   std::nullopt, std::nullopt);
  // "/o/{a}" is the registered template; "/o/{b}" and "/o/{c}" are its two conflict partners.
  ASSERT_EQ(spec.routes.conflict_partners("/o/{a}").size(), 2u);
  struct Case {
    const char* key;
    Method method;
    const char* shadowed_by;  // nullptr: reachable
  };
  // Trace: GET goes to {a}; PUT skips {a}, which lacks it, to the first partner {b}, so {c}'s PUT
  // is shadowed by {b}; PATCH exists only on {c}; DELETE goes to {a}, shadowing {c}'s.
  const Case cases[] = {
      {"/o/{a}", Method::GET, nullptr},     {"/o/{a}", Method::DELETE, nullptr}, {"/o/{b}", Method::GET, "/o/{a}"},
      {"/o/{b}", Method::PUT, nullptr},     {"/o/{c}", Method::PUT, "/o/{b}"},   {"/o/{c}", Method::PATCH, nullptr},
      {"/o/{c}", Method::DELETE, "/o/{a}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::string(http::method_name(c.method)));
    const std::optional<std::string>& by = operation(spec, c.key, c.method)->shadowed_by;
    if (c.shadowed_by == nullptr) {
      EXPECT_FALSE(by.has_value());
    } else {
      EXPECT_EQ(by, std::optional<std::string>(c.shadowed_by));
    }
  }
}

// A template the router cannot hold is shadowed for a method when a path of its form, routed as
// recording routes it, goes to another template's operation of that method; a method that the
// registered template lacks goes on to it.
TEST(LoadApiDocument, ShadowPassAsksWhoTakesUnroutableTemplates) {
  // "/f/{id}" and "/h/{id}.json" are candidates for registration; four templates with a separator
  // between parameters are unroutable.
  ApiSpec spec = load_api_document(json(R"({"openapi": "3.0.0", "paths": {
    "/f/{id}": {"delete": {}, "put": {}},
    "/f/{name}.{ext}": {"get": {}, "put": {}},
    "/f/{stem}-{n}": {"get": {}, "post": {}},
    "/g/{a}.{b}": {"get": {}},
    "/h/{id}.json": {"get": {}},
    "/h/{a}.{b}": {"get": {}}}})"),
                                   std::nullopt, std::nullopt);
  ASSERT_EQ(spec.routes.unroutable.size(), 4u);
  struct Case {
    const char* key;
    Method method;
    const char* shadowed_by;  // nullptr: reachable
  };
  // PUT on "/f/{name}.{ext}" goes to the registered "/f/{id}", which has PUT; GET goes on because
  // "/f/{id}" has none.
  const Case cases[] = {
      {"/f/{name}.{ext}", Method::GET, nullptr},  // /f/{id} has no GET: the request goes on
      {"/f/{name}.{ext}", Method::PUT, "/f/{id}"},
      {"/f/{stem}-{n}", Method::GET, nullptr},  // "{name}.{ext}" does not match "x-x"
      {"/f/{stem}-{n}", Method::POST, nullptr},
      {"/g/{a}.{b}", Method::GET, nullptr},  // nothing else has the form
      {"/h/{a}.{b}", Method::GET, nullptr},  // only "x.json" goes to /h/{id}.json
      {"/f/{id}", Method::DELETE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::string(http::method_name(c.method)));
    const std::optional<std::string>& by = operation(spec, c.key, c.method)->shadowed_by;
    if (c.shadowed_by == nullptr) {
      EXPECT_FALSE(by.has_value()) << *by;
    } else {
      EXPECT_EQ(by, std::optional<std::string>(c.shadowed_by));
    }
  }
  // Two unroutable templates of one form: the first in refusal order takes the method.
  ApiSpec twins = load_api_document(json(R"({"openapi": "3.0.0", "paths": {
    "/t/{a}.{b}": {"get": {}}, "/t/{c}.{d}": {"get": {}, "put": {}}}})"),
                                    std::nullopt, std::nullopt);
  EXPECT_FALSE(operation(twins, "/t/{a}.{b}", Method::GET)->shadowed_by.has_value());
  EXPECT_EQ(operation(twins, "/t/{c}.{d}", Method::GET)->shadowed_by, std::optional<std::string>("/t/{a}.{b}"));
  EXPECT_FALSE(operation(twins, "/t/{c}.{d}", Method::PUT)->shadowed_by.has_value());
}

}  // namespace
}  // namespace lumivore::openapi
