/*
 * Checks two helpers of schema loading. The first case table pins down when yaml_first_for_path
 * prefers YAML. The second test writes files to a temporary directory and checks what
 * read_schema_file returns for a good file, bad UTF-8, a missing file, a missing directory and a
 * directory.
 */
#include "bindings/coverage_map/schema_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lumivore::bindings {
namespace {

// Taken together, the cases show a match needs the exact lower-case suffix on the last path
// component after a non-empty stem; ".yaml", a trailing slash or an escaped dot all fail.
TEST(SchemaSource, YamlFirstOnlyForExactExtensions) {
  const struct {
    const char* path;
    bool yaml_first;
  } cases[] = {
      {"openapi.yaml", true},
      {"openapi.yml", true},
      {"dir.json/openapi.yaml", true},
      {"openapi.YAML", false},
      {"openapi.Yml", false},
      {"openapi.json", false},
      {".yaml", false},
      {"dir/.yml", false},
      {"openapi.yaml/", false},
      {"dir.yaml/openapi", false},
      {"a.b.yaml", true},
      {"openapi", false},
      {"/api/v1/spec.yml", true},
      {"/api/v1/spec%2Eyml", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_first_for_path(c.path), c.yaml_first) << c.path;
}

TEST(SchemaSource, ReadsFilesAndReportsTheirFailures) {
  const auto dir = std::filesystem::temp_directory_path() / "lumivore_schema_source_test";
  std::filesystem::create_directories(dir);
  const auto good = dir / "good.json";
  // The good file holds a complete two-byte UTF-8 character, and the bad file below holds only its
  // lead byte.
  std::ofstream(good) << "{\"a\": \"\xC3\xA9\"}";
  const auto bad = dir / "bad.json";
  std::ofstream(bad) << "{\"a\": \"\xC3\"}";

  auto text = read_schema_file(good.string());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "{\"a\": \"\xC3\xA9\"}");

  auto invalid = read_schema_file(bad.string());
  ASSERT_TRUE(!invalid.ok());
  EXPECT_FALSE(invalid.error().not_found);
  EXPECT_EQ(invalid.error().message, "stream did not contain valid UTF-8");

  auto missing = read_schema_file((dir / "missing.json").string());
  ASSERT_TRUE(!missing.ok());
  EXPECT_TRUE(missing.error().not_found);

  auto missing_dir = read_schema_file((dir / "nowhere" / "x.json").string());
  // A missing parent directory also counts as not found, unlike the directory case below.
  EXPECT_TRUE(missing_dir.error().not_found);

  auto directory = read_schema_file(dir.string());
  ASSERT_TRUE(!directory.ok());
  EXPECT_FALSE(directory.error().not_found);
  // Reading a directory fails with a message that carries the path, and is not reported as not
  // found.
  EXPECT_EQ(directory.error().message, "Is a directory: " + dir.string());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumivore::bindings
