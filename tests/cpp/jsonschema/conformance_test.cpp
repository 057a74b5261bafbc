// The official JSON Schema Test Suite (draft4 and draft2020-12), read from the shared corpus.
//
// Required tests must all pass but for the exclusions below. Every case also checks that the traced
// run and the error mode agree with the plain verdict. Remote references are served from a loopback
// server: the suite's "http://localhost:1234/" is rewritten to it. The optional tests only report
// their pass rates.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "jsonschema/validator.h"
#include "loopback_server.h"
#include "testing/corpus_files.h"

namespace fs = std::filesystem;
using namespace lumivore;
using namespace lumivore::jsonschema;

namespace {

const fs::path& kSuite = corpus::kJsonSchemaTestSuite;

// One required case or whole file that is skipped, matched by the draft directory, the file name
// and a substring of the case name.
struct Exclusion {
  std::string_view directory;  // "draft4" or "draft2020-12"
  std::string_view file;
  std::string_view test;  // a part of the case's description; "" for every case of the file
  std::string_view reason;
};

// Required cases we do not pass, on purpose.
constexpr Exclusion kExclusions[] = {
    {"draft2020-12", "vocabulary.json", "",
     "custom meta-schemas with \"$vocabulary\": the validator always applies the full 2020-12 vocabulary set"},
    {"draft2020-12", "format.json", "is only an annotation by default",
     "format assertion is on in both drafts (OpenAPI formats are checked); unknown formats are ignored"},
};

// The directory is the file's parent folder name, so tests/draft4/ref.json yields "draft4". The
// case name passed in is "group / test", so an exclusion's substring may match either half.
bool is_excluded(const fs::path& path, std::string_view case_description) {
  std::string directory = path.parent_path().filename().string();
  std::string file = path.filename().string();
  for (const Exclusion& exclusion : kExclusions) {
    if (exclusion.directory == directory && exclusion.file == file &&
        case_description.find(exclusion.test) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Parses one suite file; a parse failure is recorded against the path as a test failure.
JsonValue read_file(const fs::path& path) {
  JsonReadResult result = read_json(corpus::read_file(path));
  EXPECT_TRUE(result.ok()) << path;
  return result.value();
}

// Function-local static: one server starts on first use and serves every test in the binary from
// the suite's remotes folder.
LoopbackFileServer& remote_server() {
  static LoopbackFileServer server((kSuite / "remotes").string());
  return server;
}

ValidatorOptions suite_options(Draft draft) {
  ValidatorOptions options;
  options.draft = draft;
  std::string origin = remote_server().origin();
  options.retriever = [origin](std::string_view uri) {
    constexpr std::string_view kSuiteHost = "http://localhost:1234";
    if (uri.starts_with(kSuiteHost)) {
      // The prefix has no trailing slash, so the remaining path keeps its leading "/".
      return fetch_remote_document(origin + std::string(uri.substr(kSuiteHost.size())));
    }
    return RetrievedDocument{std::nullopt, "not a suite remote"};
  };
  return options;
}

// Only counts events; the count is never checked, and the sink exists so validate_traced has
// somewhere to send its events.
class CountingSink : public KeywordEventSink {
 public:
  void on_keyword_event(const KeywordEvent&) override { ++events; }
  int events = 0;
};

// Per-file tallies; failures holds one readable line per failed case.
struct Outcome {
  int passed = 0;
  int failed = 0;
  int excluded = 0;
  std::vector<std::string> failures;
};

// Runs every case of one file; `excluded` groups are skipped.
Outcome run_file(const fs::path& path, Draft draft, bool apply_exclusions) {
  Outcome outcome;
  JsonValue groups = read_file(path);
  for (const JsonValue& group : groups.elements()) {
    std::string description(group.find("description")->as_string());
    // Compiled once per group and shared by all its tests. If compiling fails, every test in the
    // group that is not excluded counts as failed, with the compile error's location and message.
    CompileResult compiled = compile_validator(*group.find("schema"), suite_options(draft));
    for (const JsonValue& test : group.find("tests")->elements()) {
      bool expected = test.find("valid")->as_bool();
      std::string name = description + " / " + std::string(test.find("description")->as_string());
      // Exclusions are checked before the compile result, so an excluded case never counts as a
      // failure even when its schema does not compile.
      if (apply_exclusions && is_excluded(path, name)) {
        ++outcome.excluded;
        continue;
      }
      if (!compiled.ok()) {
        ++outcome.failed;
        outcome.failures.push_back(name + ": compile error at \"" + compiled.error().location +
                                   "\": " + compiled.error().message);
        continue;
      }
      const JsonValue& data = *test.find("data");
      bool plain = compiled.value().is_valid(data);
      CountingSink sink;
      bool traced = compiled.value().validate_traced(data, sink);
      bool errors_empty = compiled.value().validation_errors(data).empty();
      // A case passes only when all three modes agree. The plain verdict must equal the expected
      // one, the traced verdict must equal the plain one, and the error list must be empty exactly
      // when the plain verdict is valid.
      if (plain == expected && traced == plain && errors_empty == plain) {
        ++outcome.passed;
      } else {
        ++outcome.failed;
        outcome.failures.push_back(name + ": expected " + (expected ? "valid" : "invalid") + ", plain " +
                                   (plain ? "valid" : "invalid") + ", traced " + (traced ? "valid" : "invalid") +
                                   ", errors " + (errors_empty ? "none" : "some"));
      }
    }
  }
  return outcome;
}

// Non-recursive, so the optional subfolders stay out of the required sets. Sorting keeps test
// order and generated names stable across filesystems.
std::vector<fs::path> json_files(const fs::path& directory) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct SuiteFile {
  Draft draft;
  fs::path path;
};

std::vector<SuiteFile> required_files() {
  std::vector<SuiteFile> out;
  for (const fs::path& path : json_files(kSuite / "tests" / "draft4")) out.push_back({Draft::draft4, path});
  for (const fs::path& path : json_files(kSuite / "tests" / "draft2020-12")) out.push_back({Draft::draft2020_12, path});
  return out;
}

class RequiredSuite : public testing::TestWithParam<SuiteFile> {};

// Each failure is reported separately. The last check makes a file that yielded no cases at all
// fail instead of passing silently.
TEST_P(RequiredSuite, AllCasesPass) {
  Outcome outcome = run_file(GetParam().path, GetParam().draft, true);
  for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
  EXPECT_GT(outcome.passed + outcome.failed + outcome.excluded, 0);
}

INSTANTIATE_TEST_SUITE_P(JsonSchemaTestSuite, RequiredSuite, testing::ValuesIn(required_files()),
                         [](const testing::TestParamInfo<SuiteFile>& info) {
                           // Test names may hold only letters, digits and underscores. A stem
                           // "a-b" under draft4 becomes "draft4_a_b", and the prefix keeps files
                           // with the same stem in both drafts apart.
                           std::string name =
                               std::string(info.param.draft == Draft::draft4 ? "draft4_" : "draft2020_") +
                               info.param.path.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Reports the pass rates of the optional tests (no assertion: they are not required).
TEST(JsonSchemaTestSuiteOptional, PassRates) {
  // Exclusions are off here, so excluded stays zero. Failure details are printed only when
  // LUMIVORE_SHOW_OPTIONAL is set.
  for (auto [draft, name] : {std::pair{Draft::draft4, "draft4"}, std::pair{Draft::draft2020_12, "draft2020-12"}}) {
    for (const char* sub : {"optional", "optional/format"}) {
      Outcome total;
      for (const fs::path& path : json_files(kSuite / "tests" / name / sub)) {
        Outcome outcome = run_file(path, draft, false);
        total.passed += outcome.passed;
        total.failed += outcome.failed;
        if (std::getenv("LUMIVORE_SHOW_OPTIONAL") != nullptr) {
          for (const std::string& failure : outcome.failures)
            std::printf("  %s: %s\n", path.filename().c_str(), failure.c_str());
        }
      }
      // One summary line per draft and subfolder, for example "draft4/optional: 40 of 45 passed".
      std::printf("%s/%s: %d of %d passed\n", name, sub, total.passed, total.passed + total.failed);
    }
  }
}

}  // namespace
