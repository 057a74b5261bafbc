// The members of every report record, described once for every writer of report values.
//
// The JSON report text and the Python dicts of the reading calls show the same records with the same
// keys in the same order, and leave out the same members. Both read this one description instead of
// keeping two serialisers in step: describe_report_fields(fields, record) names each member in
// order and skips the members that are left out; the writer decides only how a value looks.
//
// A writer `Fields` offers, for the member `key` of the record being described:
//   text(key, std::string_view)                 a text
//   count(key, std::uint64_t)                   a count
//   percent(key, std::optional<double>)         a percent, absent when the total is 0
//   milliseconds(key, float)                    a 32-bit float (avg_elapsed_ms)
//   texts(key, const std::vector<std::string_view>&)
//   record(key, const Record&)                  a nested record, described by the overload below
//   records(key, const std::vector<Record>&)    a list of nested records
// and calls describe_report_fields on the nested records itself.
#pragma once

#include "reports/json_report.h"
#include "reports/operation_report.h"

namespace lumivore::reports {

template <typename Fields>
void describe_report_fields(Fields& fields, const DimensionStats& stats) {
  fields.count("covered", stats.covered);
  fields.count("total", stats.total);
  fields.percent("percent", stats.percent());
}

template <typename Fields>
void describe_report_fields(Fields& fields, const DimensionStatsWithPartial& stats) {
  fields.count("covered", stats.covered);
  fields.count("partial", stats.partial);
  fields.count("total", stats.total);
  fields.percent("percent", stats.percent());
}

template <typename Fields>
void describe_report_fields(Fields& fields, const ReachStats& stats) {
  fields.count("reached", stats.reached);
  fields.count("violated", stats.violated);
  fields.count("total", stats.total);
  fields.percent("percent", stats.percent());
}

template <typename Fields>
void describe_report_fields(Fields& fields, const OperationWarning& warning) {
  fields.text("type", operation_warning_type_text(warning.kind));
  if (warning.kind == OperationWarning::Kind::shadowed) {
    fields.text("by", warning.shadowed_by);
  } else {
    fields.text("reason", openapi::unroutable_reason_text(warning.reason));
  }
}

template <typename Fields>
void describe_report_fields(Fields& fields, const KeywordReport& keyword) {
  fields.text("schema_path", keyword.schema_path);
  fields.text("state", keyword_state_text(keyword.state));
  if (keyword.valid) fields.count("valid", *keyword.valid);
  if (keyword.invalid) fields.count("invalid", *keyword.invalid);
  if (keyword.reason) fields.text("reason", *keyword.reason);
}

template <typename Fields>
void describe_report_fields(Fields& fields, const ParameterReport& parameter) {
  fields.text("location", openapi::parameter_location_text(parameter.location));
  fields.text(parameter.is_body ? "media_type" : "name", parameter.name);
  fields.count("hits", parameter.hits);
  fields.record("coverage", parameter.coverage);
  if (!parameter.keywords.empty()) fields.records("keywords", parameter.keywords);
}

template <typename Fields>
void describe_report_fields(Fields& fields, const ResponseKeywordReport& keyword) {
  fields.text("schema_path", keyword.schema_path);
  fields.text("state", response_keyword_state_text(keyword.state));
  fields.count("valid", keyword.valid);
  fields.count("invalid", keyword.invalid);
}

template <typename Fields>
void describe_report_fields(Fields& fields, const BodyReport& body) {
  fields.text("media_type", body.media_type);
  fields.count("hits", body.hits);
  fields.record("coverage", body.coverage);
  if (!body.keywords.empty()) fields.records("keywords", body.keywords);
}

template <typename Fields>
void describe_report_fields(Fields& fields, const ResponseReport& response) {
  fields.text("status", response.status);
  fields.count("hits", response.hits);
  if (response.avg_elapsed_ms) fields.milliseconds("avg_elapsed_ms", *response.avg_elapsed_ms);
  if (!response.bodies.empty()) fields.records("bodies", response.bodies);
}

template <typename Fields>
void describe_report_fields(Fields& fields, const OperationCoverage& coverage) {
  fields.record("parameters", coverage.parameters);
  fields.record("keywords", coverage.keywords);
  fields.record("examples", coverage.examples);
  fields.record("responses", coverage.responses);
  fields.record("response_keywords", coverage.response_keywords);
}

template <typename Fields>
void describe_report_fields(Fields& fields, const OperationReport& report) {
  fields.text("method", report.method);
  fields.text("path", report.path);
  if (report.operation_id) fields.text("operation_id", *report.operation_id);
  fields.count("hits", report.hits);
  if (!report.warnings.empty()) fields.records("warnings", report.warnings);
  fields.record("coverage", report.coverage);
  if (!report.parameters.empty()) fields.records("parameters", report.parameters);
  if (!report.responses.empty()) fields.records("responses", report.responses);
  if (!report.unexpected_responses.empty()) fields.records("unexpected_responses", report.unexpected_responses);
  fields.texts("errors", report.errors);  // always there, [] when empty
}

template <typename Fields>
void describe_report_fields(Fields& fields, const ReportSummary& summary) {
  fields.record("operations", summary.operations);
  fields.record("parameters", summary.parameters);
  fields.record("keywords", summary.keywords);
  fields.record("examples", summary.examples);
  fields.record("responses", summary.responses);
  fields.record("response_keywords", summary.response_keywords);
}

template <typename Fields>
void describe_report_fields(Fields& fields, const CoverageReport& report) {
  fields.text("$schema", report.schema);
  fields.text("version", report.version);
  fields.text("lumivore_version", report.lumivore_version);
  if (report.schema_location) fields.text("schema_location", *report.schema_location);
  fields.text("generated_at", report.generated_at);
  fields.record("summary", report.summary);
  fields.records("operations", report.operations);
}

}  // namespace lumivore::reports
