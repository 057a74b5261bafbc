/*
 * Exercises ReferenceResolver, which turns a "$ref" value into a pointer to the JSON it names or
 * into a LoadError with a code and a detail variant. Each test builds a root document, constructs
 * the resolver with a dialect and an optional document location, and calls resolve(reference,
 * switch flag). Local "#" references are checked by address against nodes of the root. File
 * references are read relative to base(), which comes from the location. A successful file read is
 * cached per resolver, a failed one is retried, and a path item's reference can move the base
 * until restore_base() is called.
 */
#include "openapi/load/reference_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

namespace fs = std::filesystem;
using lumivore::testing::json;

// A scratch directory removed with the test.
class TempDir {
 public:
  // mkdtemp replaces the six X's in the writable buffer with a unique name and creates that
  // directory, so pattern must be a mutable std::string rather than a literal.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lumivore-refs-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // remove_all also deletes everything the tests create inside, including the FIFO and the
  // oversized sparse file.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Missing parent directories are created first so nested paths such as "specs/paths/users.json"
  // work. The temporary ofstream truncates any earlier content and is flushed and closed at the
  // end of the statement, before the resolver can read the file.
  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// Maps success to nullopt, so comparing the result with an error code also fails when resolve
// unexpectedly succeeds.
std::optional<LoadErrorCode> failure_of(const LoadResult<const JsonValue*>& result) {
  if (result.ok()) return std::nullopt;
  return result.error().code();
}

// The empty key, the "/pets" key and the two-element array let the pointer cases cover empty
// tokens, "~1" escaping and array indices.
constexpr std::string_view kRoot = R"({
  "": "empty key",
  "paths": {"/pets": {"get": {"operationId": "list"}}},
  "parameters": [{"name": "first"}, {"name": "second"}]
})";

TEST(ReferenceResolver, LocalPointers) {
  const JsonValue root = json(kRoot);
  ReferenceResolver resolver(root, SchemaDialect::openapi30, std::nullopt);
  struct Case {
    const char* reference;
    // Success is checked by address, so resolve must return a pointer into root itself rather than
    // a copy.
    const JsonValue* expected;  // nullptr: pointer_not_found
  };
  // "#/" is the one-token pointer naming key "", and "~1" decodes to "/". "%2F" is not
  // percent-decoded, so it names no key. Index "2" is past the end, and "00", "+1" and "-1" are
  // not accepted as indices. A fragment that does not start with "/" ("#paths") is not found.
  const Case cases[] = {
      {"#", &root},
      {"#/", root.find("")},
      {"#/paths/~1pets/get", root.find("paths")->find("/pets")->find("get")},
      {"#/paths/%2Fpets", nullptr},
      {"#/parameters/0", &(*root.find("parameters"))[0]},
      {"#/parameters/1", &(*root.find("parameters"))[1]},
      {"#/parameters/2", nullptr},
      {"#/parameters/00", nullptr},
      {"#/parameters/+1", nullptr},
      {"#/parameters/-1", nullptr},
      {"#paths", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    // The false flag means no base switch, which SwitchingTheBase covers.
    LoadResult<const JsonValue*> result = resolver.resolve(JsonValue::string(c.reference), false);
    if (c.expected == nullptr) {
      ASSERT_EQ(failure_of(result), LoadErrorCode::pointer_not_found);
    } else {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(result.value(), c.expected);
    }
  }
}

TEST(ReferenceResolver, EmptyKeyMissingGivesThePointerText) {
  const JsonValue root = json(R"({"a": 1})");
  ReferenceResolver resolver(root, SchemaDialect::openapi30, std::nullopt);
  LoadResult<const JsonValue*> result = resolver.resolve(JsonValue::string("#/"), false);
  ASSERT_EQ(failure_of(result), LoadErrorCode::pointer_not_found);
  // The detail holds the pointer text without its leading "#", so "#/" reports "/".
  EXPECT_EQ(std::get<LoadError::PointerNotFound>(result.error().detail).pointer, "/");
}

TEST(ReferenceResolver, ReferencesThatAreNotResolved) {
  const JsonValue root = json(kRoot);
  // The Swagger 2 dialect is used here. In this setup the bare file name "common.json" is refused,
  // while FileReferences resolves "common.json#" under OpenAPI 3.0.
  ReferenceResolver resolver(root, SchemaDialect::swagger2, std::nullopt);
  struct Case {
    const char* reference;  // JSON text of the "$ref" value
    LoadErrorCode code;
    const char* data;
  };
  const Case cases[] = {
      {"5", LoadErrorCode::reference_not_string, "5"},
      {R"({"x": 1})", LoadErrorCode::reference_not_string, R"({"x":1})"},
      {R"("http://example.com/a.json#/x")", LoadErrorCode::unsupported_reference, "http://example.com/a.json#/x"},
      {R"("https://example.com/a.json")", LoadErrorCode::unsupported_reference, "https://example.com/a.json"},
      {R"("common.json")", LoadErrorCode::unsupported_reference, "common.json"},
      {R"("")", LoadErrorCode::unsupported_reference, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    LoadResult<const JsonValue*> result = resolver.resolve(json(c.reference), false);
    ASSERT_EQ(failure_of(result), c.code);
    if (c.code == LoadErrorCode::reference_not_string) {
      // A non-string value is reported in compact serialized form: {"x": 1} comes back as {"x":1}.
      EXPECT_EQ(std::get<LoadError::ReferenceNotString>(result.error().detail).value, c.data);
    } else {
      EXPECT_EQ(std::get<LoadError::UnsupportedReference>(result.error().detail).reference, c.data);
    }
  }
}

TEST(ReferenceResolver, BaseDirectory) {
  const JsonValue root = json("{}");
  // The base is the location's parent directory. A bare file name gives an empty path, and no
  // location gives the current working directory.
  EXPECT_EQ(ReferenceResolver(root, SchemaDialect::openapi30, "specs/api.json").base(), fs::path("specs"));
  EXPECT_EQ(ReferenceResolver(root, SchemaDialect::openapi30, "api.json").base(), fs::path());
  EXPECT_EQ(ReferenceResolver(root, SchemaDialect::openapi30, std::nullopt).base(), fs::current_path());
}

TEST(ReferenceResolver, FileReferences) {
  TempDir dir;
  dir.write("specs/api.json", "{}");
  dir.write("specs/common.json", R"({"components": {"schemas": {"Pet": {"type": "object"}}}})");
  const JsonValue root = json(R"({"local": true})");
  const std::string location = (dir.path() / "specs/api.json").string();
  ReferenceResolver resolver(root, SchemaDialect::openapi30, location);

  // "common.json#" names the whole file, found under base() = dir/specs.
  LoadResult<const JsonValue*> whole = resolver.resolve(JsonValue::string("common.json#"), false);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole.value()->contains("components"));
  LoadResult<const JsonValue*> pet = resolver.resolve(JsonValue::string("common.json#/components/schemas/Pet"), false);
  ASSERT_TRUE(pet.ok());
  EXPECT_EQ(*pet.value(), json(R"({"type": "object"})"));
  // A missing key inside a file that was read is pointer_not_found, the same as for a local
  // pointer.
  EXPECT_EQ(failure_of(resolver.resolve(JsonValue::string("common.json#/components/schemas/Cat"), false)),
            LoadErrorCode::pointer_not_found);
  // An absolute file part replaces the base.
  const std::string absolute = (dir.path() / "specs/common.json").string() + "#/components";
  EXPECT_TRUE(resolver.resolve(JsonValue::string(absolute), false).ok());
}

// A readable file is read once per load: later references see the first reading.
TEST(ReferenceResolver, FilesAreReadOnce) {
  TempDir dir;
  dir.write("common.json", R"({"A": 1, "B": 2})");
  const JsonValue root = json("{}");
  ReferenceResolver resolver(root, SchemaDialect::openapi30, (dir.path() / "api.json").string());
  ASSERT_TRUE(resolver.resolve(JsonValue::string("common.json#/A"), false).ok());
  dir.write("common.json", R"({"C": 3})");
  LoadResult<const JsonValue*> b = resolver.resolve(JsonValue::string("common.json#/B"), false);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b.value(), json("2"));
  EXPECT_EQ(resolver.cached_file_count(), 1u);
}

// A file that cannot be read is tried again at every reference.
TEST(ReferenceResolver, FailuresAreNotCached) {
  TempDir dir;
  const JsonValue root = json("{}");
  ReferenceResolver resolver(root, SchemaDialect::openapi30, (dir.path() / "api.json").string());
  // Looping twice shows that a failed open leaves nothing cached. Detail.path is the base joined
  // with the file name, and detail.pointer drops the "#".
  const JsonValue reference = JsonValue::string("late.json#/A");
  for (int i = 0; i < 2; ++i) {
    LoadResult<const JsonValue*> missing = resolver.resolve(reference, false);
    ASSERT_EQ(failure_of(missing), LoadErrorCode::referenced_file);
    const auto& detail = std::get<LoadError::ReferencedFile>(missing.error().detail);
    EXPECT_EQ(detail.message, "Can't open file");
    EXPECT_EQ(detail.pointer, "/A");
    EXPECT_EQ(detail.path, (dir.path() / "late.json").string());
  }
  // The same reference then gives a parse failure and finally succeeds, so each attempt reads the
  // file again.
  dir.write("late.json", "not json");
  EXPECT_EQ(std::get<LoadError::ReferencedFile>(resolver.resolve(reference, false).error().detail).message,
            "Invalid JSON in referenced file");
  dir.write("late.json", R"({"A": "now"})");
  EXPECT_TRUE(resolver.resolve(reference, false).ok());
}

// Only regular JSON files within the size cap are read; everything else is left out without
// blocking or reading without end.
TEST(ReferenceResolver, WhatCountsAsAReadableFile) {
  TempDir dir;
  dir.write("yaml.json", "a: 1\nb: [2]\n");
  // Content after the first value, an empty file, YAML text and 3000 levels of nesting are each
  // reported as invalid JSON.
  dir.write("two.json", "{} {}");
  dir.write("empty.json", "");
  std::string deep(3000, '[');
  deep.append(3000, ']');
  dir.write("deep.json", deep);
  // A directory, a FIFO, a file one byte over kMaxReferencedFileBytes and the device files are all
  // refused at the open stage. Opening the FIFO for reading would block without a writer, and
  // /dev/zero never ends.
  fs::create_directory(dir.path() / "folder.json");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  { std::ofstream big(dir.path() / "big.json", std::ios::binary); }
  // resize_file produces a sparse file, so the over-cap case costs no real disk space.
  fs::resize_file(dir.path() / "big.json", ReferenceResolver::kMaxReferencedFileBytes + 1);

  const JsonValue root = json("{}");
  ReferenceResolver resolver(root, SchemaDialect::openapi30, (dir.path() / "api.json").string());
  struct Case {
    std::string reference;
    const char* message;
  };
  const Case cases[] = {
      {"yaml.json#", "Invalid JSON in referenced file"},
      {"two.json#", "Invalid JSON in referenced file"},
      {"empty.json#", "Invalid JSON in referenced file"},
      {"deep.json#", "Invalid JSON in referenced file"},
      {"folder.json#", "Can't open file"},
      {"fifo.json#", "Can't open file"},
      {"big.json#", "Can't open file"},
      {"/dev/zero#", "Can't open file"},
      {"/dev/null#", "Can't open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    LoadResult<const JsonValue*> result = resolver.resolve(JsonValue::string(c.reference), false);
    ASSERT_EQ(failure_of(result), LoadErrorCode::referenced_file);
    EXPECT_EQ(std::get<LoadError::ReferencedFile>(result.error().detail).message, c.message);
  }
  // None of the failures above was cached.
  EXPECT_EQ(resolver.cached_file_count(), 0u);
}

// A path item's file reference makes the file's directory the base until the loader restores it;
// local references keep pointing into the main document.
TEST(ReferenceResolver, SwitchingTheBase) {
  TempDir dir;
  dir.write("specs/paths/users.json", R"({"users": {"get": {}}})");
  dir.write("specs/common.json", R"({"P": "common"})");
  const JsonValue root = json(R"({"components": {"P": "main"}})");
  ReferenceResolver resolver(root, SchemaDialect::openapi30, (dir.path() / "specs/api.json").string());

  // With the true flag, the directory of the referenced file, dir/specs/paths, becomes the base.
  ASSERT_TRUE(resolver.resolve(JsonValue::string("paths/users.json#/users"), true).ok());
  EXPECT_EQ(resolver.base(), dir.path() / "specs/paths");
  // "../common.json" is resolved against the switched base and reaches dir/specs/common.json.
  LoadResult<const JsonValue*> up = resolver.resolve(JsonValue::string("../common.json#/P"), false);
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up.value(), json(R"("common")"));
  // Local pointers still address the main root, not the file that switched the base.
  LoadResult<const JsonValue*> local = resolver.resolve(JsonValue::string("#/components/P"), false);
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(*local.value(), json(R"("main")"));

  resolver.restore_base();
  EXPECT_EQ(resolver.base(), dir.path() / "specs");
  EXPECT_TRUE(resolver.resolve(JsonValue::string("common.json#/P"), false).ok());
  // The switch happens also when the file cannot be read; local and non-switching references
  // never switch.
  EXPECT_FALSE(resolver.resolve(JsonValue::string("gone/x.json#/a"), true).ok());
  EXPECT_EQ(resolver.base(), dir.path() / "specs/gone");
  resolver.restore_base();
  // A local reference with the true flag saves no base, so the following restore_base() changes
  // nothing.
  ASSERT_TRUE(resolver.resolve(JsonValue::string("#/components"), true).ok());
  resolver.restore_base();  // nothing saved: no change
  EXPECT_EQ(resolver.base(), dir.path() / "specs");
}

}  // namespace
}  // namespace lumivore::openapi
