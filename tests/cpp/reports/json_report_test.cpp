#include "reports/json_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json_reader.h"
#include "testing/report_test_support.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using namespace std::chrono_literals;
using http::Method;
using kwtally::UnsupportedReason;
using testing::kw;
using testing::make_map;

std::chrono::system_clock::time_point at(int y, unsigned m, unsigned d, std::chrono::nanoseconds since_midnight) {
  const std::chrono::sys_days day = std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
  return std::chrono::system_clock::time_point(day) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(since_midnight);
}

const auto kTime = at(2025, 3, 7, 9h + 5min);

constexpr const char kEmptySummary[] = R"("summary":{"operations":{"covered":0,"total":0,"percent":null},)"
                                       R"("parameters":{"covered":0,"partial":0,"total":0,"percent":null},)"
                                       R"("keywords":{"covered":0,"partial":0,"total":0,"percent":null},)"
                                       R"("examples":{"covered":0,"total":0,"percent":null},)"
                                       R"("responses":{"covered":0,"total":0,"percent":null},)"
                                       R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}})";

TEST(GeneratedAt, FractionOnlyWhenNotZeroWithoutTrailingZeros) {
  EXPECT_EQ(format_generated_at(kTime), "2025-03-07T09:05:00Z");
  EXPECT_EQ(format_generated_at(kTime + 123456700ns), "2025-03-07T09:05:00.1234567Z");
  EXPECT_EQ(format_generated_at(kTime + 500ms), "2025-03-07T09:05:00.5Z");
  EXPECT_EQ(format_generated_at(kTime + 1ns), "2025-03-07T09:05:00.000000001Z");
  EXPECT_EQ(format_generated_at(at(2024, 2, 29, 23h + 59min + 59s)), "2024-02-29T23:59:59Z");
  EXPECT_EQ(format_generated_at(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_generated_at(at(1969, 12, 31, 23h + 59min + 59s + 250ms)), "1969-12-31T23:59:59.25Z");
}

TEST(JsonReport, EmptyMap) {
  ApiSpec spec(0, std::nullopt, "/srv/api.json");
  EXPECT_EQ(write_json_report(build_json_report(spec, kTime)),
            std::string(R"({"$schema":"https://lumivore.dev/schemas/coverage-report.v1.json","version":"1.0",)"
                        R"("lumivore_version":"0.23.4","schema_location":"/srv/api.json",)"
                        R"("generated_at":"2025-03-07T09:05:00Z",)") +
                kEmptySummary + R"(,"operations":[]})");
}

TEST(JsonReport, WithoutLocationGeneratedAtFollowsTheVersion) {
  ApiSpec spec(0, std::nullopt, std::nullopt);
  const std::string text = write_json_report(build_json_report(spec, kTime));
  EXPECT_EQ(text.find("schema_location"), std::string::npos);
  EXPECT_NE(text.find(R"("lumivore_version":"0.23.4","generated_at":)"), std::string::npos);
}

TEST(JsonReport, LocationAndTextsAreEscapedNonAsciiKept) {
  ApiSpec spec = testing::load_items_api("C:\\specs\\\"api\".json");
  testing::operation(spec, "/items/{id}", Method::GET).operation_id = "l\xc3\xa9ire/\x01";
  const std::string text = write_json_report(build_json_report(spec, kTime));
  EXPECT_NE(text.find(R"("schema_location":"C:\\specs\\\"api\".json")"), std::string::npos);
  EXPECT_NE(text.find("\"operation_id\":\"l\xc3\xa9ire/\\u0001\""), std::string::npos);
}

// Reports are shared: a URL location loses its user information and its query (the cases are in
// url/shown_location_test.cpp).
TEST(JsonReport, LocationWithoutUserInformationOrQuery) {
  ApiSpec spec(0, std::nullopt, std::string("https://alice:s3cret@host/doc.json?access_token=t#f"));
  EXPECT_EQ(build_json_report(spec, kTime).schema_location, "https://host/doc.json#f");
}

TEST(JsonReport, BareOperationHasOnlyItsFixedMembers) {
  ApiSpec spec = testing::load_items_api();
  const std::string text = write_json_report(build_json_report(spec, kTime));
  EXPECT_NE(text.find(R"({"method":"DELETE","path":"/plain","hits":0,"coverage":{)"
                      R"("parameters":{"covered":0,"partial":0,"total":0,"percent":null},)"
                      R"("keywords":{"covered":0,"partial":0,"total":0,"percent":null},)"
                      R"("examples":{"covered":0,"total":0,"percent":null},)"
                      R"("responses":{"covered":0,"total":0,"percent":null},)"
                      R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}},"errors":[]}]})"),
            std::string::npos)
      << text;
}

TEST(JsonReport, FullOperationText) {
  ApiSpec spec = testing::load_items_api();
  testing::clear_maps(spec);
  spec.routes.unroutable["/items/{id}"] = UnroutableReason::invalid_param;
  Operation& get = testing::operation(spec, "/items/{id}", Method::GET);
  get.hits = 3;
  get.errors = {"boom", "Bad \"x\""};
  get.parameters[0].model().keyword_map =
      make_map({{"/type", kw(), 2, 0},
                {"/maximum", kw()},
                {"/minimum", kw(), 1, 1},
                {"/pattern", testing::unsupported(UnsupportedReason::invalid_pattern)}},
               3);
  get.responses[0].hits = 3;
  get.responses[0].elapsed_total = 0.7f;
  get.responses[0].content[0].keyword_map = make_map({{"/type", kw(), 2, 1}, {"/required", kw()}}, 3);
  get.default_response.hits = 1;
  get.default_response.elapsed_total = 0.0123456f;
  get.unexpected_responses.push_back({404, 5.0, 2, 0.5f});
  Operation& post = testing::operation(spec, "/items/{id}", Method::POST);
  post.shadowed_by = "/items/x";

  const CoverageReport report = build_json_report(spec, kTime);
  const std::string text = write_json_report(report);
  const std::string get_text =
      R"({"method":"GET","path":"/items/{id}","operation_id":"getItem","hits":3,)"
      R"("warnings":[{"type":"unroutable","reason":"invalid_param"}],)"
      R"("coverage":{"parameters":{"covered":0,"partial":1,"total":2,"percent":0.0},)"
      R"("keywords":{"covered":1,"partial":1,"total":3,"percent":33.33333333333333},)"
      R"("examples":{"covered":0,"total":0,"percent":null},)"
      R"("responses":{"covered":2,"total":3,"percent":66.66666666666666},)"
      R"("response_keywords":{"reached":1,"violated":1,"total":2,"percent":50.0}},)"
      R"("parameters":[{"location":"path","name":"id","hits":3,)"
      R"("coverage":{"covered":1,"partial":1,"total":3,"percent":33.33333333333333},)"
      R"("keywords":[{"schema_path":"/maximum","state":"miss"},)"
      R"({"schema_path":"/pattern","state":"unsupported","reason":"invalid_pattern"},)"
      R"({"schema_path":"/type","state":"partial","valid":2,"invalid":0}]},)"
      R"({"location":"query","name":"q","hits":0,"coverage":{"covered":0,"partial":0,"total":0,"percent":null}}],)"
      R"("responses":[{"status":"200","hits":3,"avg_elapsed_ms":233.33333,"bodies":[)"
      R"({"media_type":"application/json","hits":3,"coverage":{"reached":1,"violated":1,"total":2,"percent":50.0},)"
      R"("keywords":[{"schema_path":"/type","state":"mixed","valid":2,"invalid":1}]}]},)"
      R"({"status":"4XX","hits":0},)"
      R"({"status":"default","hits":1,"avg_elapsed_ms":12.3456}],)"
      R"("unexpected_responses":[{"status":"404","hits":2,"avg_elapsed_ms":250.0}],)"
      R"("errors":["Bad \"x\"","boom"]})";
  EXPECT_NE(text.find(get_text), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"method":"POST","path":"/items/{id}","hits":0,"warnings":[)"
                      R"({"type":"shadowed","by":"/items/x"},{"type":"unroutable","reason":"invalid_param"}],)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("parameters":[{"location":"path","name":"id","hits":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"({"location":"body","media_type":"application/json","hits":0,)"), std::string::npos);
  // The summary sums the reports: 1 of 3 operations hit.
  EXPECT_NE(text.find(R"("summary":{"operations":{"covered":1,"total":3,"percent":33.33333333333333},)"
                      R"("parameters":{"covered":0,"partial":1,"total":4,"percent":0.0},)"),
            std::string::npos)
      << text;
  // Compact and well-formed.
  EXPECT_EQ(text.find_first_of(" \n"), text.find(" \\\"x"));
  EXPECT_TRUE(read_json(text).ok());
}

TEST(JsonReport, PercentAndAverageTexts) {
  CoverageReport report;
  report.lumivore_version = "0.23.4";
  report.generated_at = "t";
  report.summary.parameters = {29, 0, 100};
  report.summary.operations = {3, 4};
  report.summary.examples = {1, 200000000};
  OperationReport operation;
  operation.method = "GET";
  operation.path = "/";
  ResponseReport response;
  response.status = "200";
  response.hits = 1;
  response.avg_elapsed_ms = std::numeric_limits<float>::infinity();
  operation.responses.push_back(response);
  report.operations.push_back(operation);
  const std::string text = write_json_report(report);
  EXPECT_NE(text.find(R"("parameters":{"covered":29,"partial":0,"total":100,"percent":28.999999999999996})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("operations":{"covered":3,"total":4,"percent":75.0})"), std::string::npos);
  EXPECT_NE(text.find(R"("examples":{"covered":1,"total":200000000,"percent":5e-7})"), std::string::npos);
  EXPECT_NE(text.find(R"({"status":"200","hits":1,"avg_elapsed_ms":null})"), std::string::npos);
}

}  // namespace
}  // namespace lumivore::openapi
