// Response recording: status patterns, the default and unexpected responses, body matching by
// media-type essence, decoding and counting; status_pattern_text.
#include "openapi/record/response_recording.h"

#include <gtest/gtest.h>

#include <string>

#include "openapi/model/status_pattern.h"
#include "testing/recording_test_support.h"

namespace lumivore::openapi {
namespace {

using http::Method;
using testing::counters;
using testing::coverage_for;
using testing::operation;
using testing::traced;

// One GET /r whose "responses" member is `responses`.
ApiCoverage with_responses(const std::string& responses) {
  return coverage_for(R"({"openapi": "3.0.3", "paths": {"/r": {"get": {"responses": )" + responses + "}}}}");
}

// Builds a view with only status, timestamp and elapsed set; content type and body keep their
// defaults, so no body model can match.
ResponseView status(std::uint16_t code, double timestamp = 1, float elapsed = 0) {
  ResponseView view;
  view.status = code;
  view.timestamp = timestamp;
  view.elapsed = elapsed;
  return view;
}

// Every body view is stamped at timestamp 5, which TracesTheMatchedModel later reads back from
// completed_at.
ResponseView body(std::string_view content_type, std::string_view text, std::uint16_t code = 200) {
  ResponseView view = status(code, 5);
  view.content_type = content_type;
  view.body = text;
  return view;
}

// Which response each status lands on: the declared pattern's text, "default" or "unexpected".
TEST(RecordResponse, StatusPatterns) {
  struct Case {
    const char* responses;
    std::uint16_t status;
    const char* lands_on;
  };
  // The rows check that an exact code wins over 2XX in either declared order, and that a status
  // nothing matches goes to default if declared, else to unexpected. The four-digit rows record
  // how longer statuses match: 65535 matches XXX but not 2XX, and 1234 matches X34 and XX4 but not
  // 234 or 123. For 404, X0X wins over XXX, while 410 falls to XXX. Status 0 with only a default
  // declared lands on default.
  const Case cases[] = {
      {R"({"200": {"description": ""}, "2XX": {"description": ""}})", 200, "200"},
      {R"({"2XX": {"description": ""}, "200": {"description": ""}})", 200, "200"},
      {R"({"200": {"description": ""}, "2XX": {"description": ""}})", 201, "2XX"},
      {R"({"200": {"description": ""}})", 500, "unexpected"},
      {R"({"200": {"description": ""}, "default": {"description": ""}})", 500, "default"},
      {R"({})", 200, "unexpected"},
      {R"({"XXX": {"description": ""}})", 65535, "XXX"},
      {R"({"2XX": {"description": ""}})", 65535, "unexpected"},
      {R"({"234": {"description": ""}, "X34": {"description": ""}})", 1234, "X34"},
      {R"({"123": {"description": ""}, "XX4": {"description": ""}})", 1234, "XX4"},
      {R"({"X0X": {"description": ""}, "XXX": {"description": ""}})", 404, "X0X"},
      {R"({"X0X": {"description": ""}, "XXX": {"description": ""}})", 410, "XXX"},
      {R"({"default": {"description": ""}})", 0, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.responses) + " " + std::to_string(c.status));
    ApiCoverage coverage = with_responses(c.responses);
    Operation& op = operation(coverage, "/r", Method::GET);
    record_response(op, status(c.status));
    std::string landed;
    int landings = 0;
    for (const Response& r : op.responses) {
      // The comma operator both records the landing text and bumps the count, so a status recorded
      // in two places fails the landings == 1 check.
      if (r.hits > 0) landed = std::string(status_pattern_text(r.status)), ++landings;
    }
    if (op.default_response.hits > 0) landed = "default", ++landings;
    // Unexpected statuses are not counted by hits; any entry in the list means the status landed
    // there.
    if (!op.unexpected_responses.empty()) landed = "unexpected", ++landings;
    EXPECT_EQ(landings, 1);
    EXPECT_EQ(landed, c.lands_on);
  }
}

TEST(RecordResponse, CountersOfDeclaredAndUnexpected) {
  ApiCoverage coverage = with_responses(R"({"200": {"description": ""}})");
  Operation& op = operation(coverage, "/r", Method::GET);
  // The two 500s merge into one entry: hits become 2 and elapsed adds to 0.25 + 0.5 = 0.75.
  // first_seen stays at 10 even though the second stamp is 5.
  record_response(op, status(500, 10, 0.25f));
  record_response(op, status(500, 5, 0.5f));
  record_response(op, status(404, 7, 1));
  ASSERT_EQ(op.unexpected_responses.size(), 2u);
  const UnexpectedResponse& e = op.unexpected_responses[0];
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.hits, 2u);
  EXPECT_FLOAT_EQ(e.elapsed_total, 0.75f);
  EXPECT_EQ(e.first_seen, 10);  // a later, earlier-stamped interaction does not move it
  // Each distinct unexpected status gets its own entry, kept in the order it was first seen.
  EXPECT_EQ(op.unexpected_responses[1].status, 404);

  // Declared responses follow the same rules: first_seen stays 9 after the later, earlier-stamped
  // 3, and elapsed sums to 0.75.
  record_response(op, status(200, 9, 0.5f));
  record_response(op, status(200, 3, 0.25f));
  EXPECT_EQ(op.responses[0].hits, 2u);
  EXPECT_EQ(op.responses[0].first_seen, 9);
  EXPECT_FLOAT_EQ(op.responses[0].elapsed_total, 0.75f);
}

constexpr const char* kBodies = R"({
  "200": {"description": "", "content": {
    "application/json": {"schema": {"required": ["id"]}},
    "application/*": {"schema": {"type": "string"}},
    "application/xml": {"schema": {"type": "object", "properties": {"id": {"type": "integer", "minimum": 1}}}},
    "text/plain": {"schema": {"type": "string", "maxLength": 1}}}},
  "default": {"description": "", "content": {"application/json": {"schema": {"type": "array"}}}}})";

struct BodyCase {
  const char* name;
  const char* content_type;
  const char* body;
  const char* model;  // essence of the model whose hits rose, or "" for none
  bool traced;        // whether keywords were counted
};

TEST(RecordResponseBody, MatchesDecodesAndCounts) {
  // Parameters, letter case and surrounding white space, including the UTF-8 no-break space, do
  // not affect matching. A body that fails to decode still raises its model's hits but traces no
  // keyword. The +json suffix and application/pdf do not fall back to a declared essence or to the
  // wildcard. A content type that does not parse, or has a broken parameter, matches no model.
  const BodyCase cases[] = {
      {"json with parameters", "application/json; charset=utf-8", "{}", "application/json", true},
      {"case and white space", " \t Application/JSON\xC2\xA0", "{\"id\": 1}", "application/json", true},
      {"not JSON", "application/json", "{", "application/json", false},
      {"trailing garbage", "application/json", "{} x", "application/json", false},
      {"too deep", "application/json", nullptr, "application/json", false},
      {"suffix is another essence", "application/vnd.api+json", "{}", "", false},
      {"wildcard only by its own text", "application/*", "\"x\"", "application/*", false},
      {"wildcard is not expanded", "application/pdf", "x", "", false},
      {"xml", "application/xml", "<pet><id>0</id></pet>", "application/xml", true},
      {"broken xml", "application/xml", "<pet><id>", "application/xml", false},
      {"text is counted, not validated", "text/plain", "long text", "text/plain", false},
      {"unparsable content type", "application json", "{}", "", false},
      {"a declared type with a broken parameter", "application/json; charset", "{}", "", false},
      {"empty content type", "", "{}", "", false},
  };
  // The "too deep" row, whose body is nullptr, gets 129 nested arrays and is expected to be
  // recorded like a body that did not decode.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ApiCoverage coverage = with_responses(kBodies);
    Operation& op = operation(coverage, "/r", Method::GET);
    record_response(op, body(c.content_type, c.body != nullptr ? c.body : deep));
    // The response's hits rise in every row, whether or not any body model matched.
    EXPECT_EQ(op.responses[0].hits, 1u);
    for (MediaTypeModel& model : op.responses[0].content) {
      // For rows whose model is "", no essence compares equal, so every model is expected to keep
      // zero hits and traces.
      const bool is_it = model.media_type.essence() == c.model;
      EXPECT_EQ(model.keyword_map.hits(), is_it ? 1u : 0u) << model.media_type.essence();
      EXPECT_EQ(traced(model.keyword_map) > 0, is_it && c.traced) << model.media_type.essence();
    }
  }
}

// Returns the first model with the given essence. On a miss it adds a non-fatal failure and
// returns the first model so the test can go on.
const MediaTypeModel& model_of(const Response& response, std::string_view essence) {
  for (const MediaTypeModel& model : response.content) {
    if (model.media_type.essence() == essence) return model;
  }
  ADD_FAILURE() << "no model " << essence;
  return response.content.front();
}

TEST(RecordResponseBody, TracesTheMatchedModel) {
  ApiCoverage coverage = with_responses(kBodies);
  Operation& op = operation(coverage, "/r", Method::GET);
  const kwtally::KeywordMap& json_map = model_of(op.responses[0], "application/json").keyword_map;
  record_response(op, body("application/json", "{}"));
  // "{}" lacks the required "id", so the second counter rises. The passing body at 166 later
  // raises the first.
  EXPECT_EQ(counters(json_map, ""), "0/1/0");
  EXPECT_EQ(counters(json_map, "/required"), "0/1/0");
  // completed_at stays 0 until every keyword is complete. It then takes the timestamp of the
  // interaction that completed it.
  EXPECT_EQ(json_map.completed_at(), 0);
  record_response(op, body("application/json", "{\"id\": 2}"));
  EXPECT_EQ(counters(json_map, "/required"), "1/1/0");
  EXPECT_EQ(json_map.hits(), 2u);
  EXPECT_TRUE(json_map.all_complete());
  EXPECT_EQ(json_map.completed_at(), 5);  // stamped by the check that completed it

  // XML bodies are read with the model's hints: "0" is an integer below the minimum.
  const MediaTypeModel& xml = model_of(op.responses[0], "application/xml");
  // text/xml is not the essence application/xml, so the XML model's hits stay at zero.
  record_response(op, body("text/xml", "<pet><id>0</id></pet>"));  // another essence: no model
  EXPECT_EQ(xml.keyword_map.hits(), 0u);
  record_response(op, body("application/xml", "<pet><id>0</id></pet>"));
  // The XML text "0" is read as an integer through the schema's hints, so minimum 1 fails.
  EXPECT_EQ(counters(xml.keyword_map, "/properties/id/minimum"), "0/1/0");

  // The default response's own content serves a status that falls to it.
  record_response(op, body("application/json", "[]", 500));
  EXPECT_EQ(op.default_response.hits, 1u);
  EXPECT_EQ(counters(op.default_response.content[0].keyword_map, "/type"), "1/0/0");
}

TEST(RecordResponseBody, NoBodyNoModel) {
  ApiCoverage coverage = with_responses(kBodies);
  Operation& op = operation(coverage, "/r", Method::GET);
  // With a content type but no body, the response hit is counted and no body model is touched.
  ResponseView view = status(200);
  view.content_type = "application/json";
  record_response(op, view);
  EXPECT_EQ(op.responses[0].hits, 1u);
  for (const MediaTypeModel& model : op.responses[0].content) EXPECT_EQ(model.keyword_map.hits(), 0u);
}

TEST(StatusPatternText, EveryPattern) {
  // Each of the 11 × 11 × 11 = 1331 three-glyph patterns must parse and write back as the same
  // text. The check at 206 shows that repeated calls return the same storage.
  int checked = 0;
  const char glyphs[] = "0123456789X";
  for (char a : std::string_view(glyphs, 11)) {
    for (char b : std::string_view(glyphs, 11)) {
      for (char c : std::string_view(glyphs, 11)) {
        const std::string text{a, b, c};
        LoadResult<StatusPattern> parsed = parse_status_pattern(text);
        ASSERT_TRUE(parsed.ok()) << text;
        const std::string_view written = status_pattern_text(parsed.value());
        EXPECT_EQ(written, text);
        EXPECT_EQ(written.data(), status_pattern_text(parsed.value()).data());  // constant storage
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 1331);
  // The any() pattern writes as "XXX".
  EXPECT_EQ(status_pattern_text(StatusPattern::any()), "XXX");
}

}  // namespace
}  // namespace lumivore::openapi
