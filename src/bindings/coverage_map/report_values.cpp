#include "bindings/coverage_map/report_values.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/internal_stop.h"
#include "http/method.h"
#include "openapi/model/parameter.h"

namespace lumivore::bindings {
namespace {

using namespace openapi;

// A new object from the interpreter; none means memory is exhausted, which this layer does not
// recover from.
PyRef created(PyObject* object) {
  if (object == nullptr) {
    PyErr_WriteUnraisable(nullptr);
    internal_stop("Failed to create a Python object");
  }
  return PyRef::steal(object);
}

PyRef text(std::string_view value) {
  return created(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}
PyRef count(std::uint64_t value) { return created(PyLong_FromUnsignedLongLong(value)); }
PyRef real(double value) { return created(PyFloat_FromDouble(value)); }
PyRef optional_real(std::optional<double> value) { return value ? real(*value) : PyRef::borrow(Py_None); }

// A dict filled in key order.
class Dict {
 public:
  Dict() : dict_(created(PyDict_New())) {}
  Dict& set(const char* key, PyRef value) {
    check_status(PyDict_SetItemString(dict_.get(), key, value.get()));
    return *this;
  }
  Dict& text(const char* key, std::string_view value) { return set(key, bindings::text(value)); }
  Dict& count(const char* key, std::uint64_t value) { return set(key, bindings::count(value)); }
  PyRef take() { return std::move(dict_); }

 private:
  PyRef dict_;
};

// Every element converted first, then the list made from them in order.
template <typename List, typename Convert>
PyRef list_of(const List& items, Convert convert) {
  std::vector<PyRef> converted;
  converted.reserve(items.size());
  for (const auto& item : items) converted.push_back(convert(item));
  PyRef list = created(PyList_New(static_cast<Py_ssize_t>(converted.size())));
  for (std::size_t i = 0; i < converted.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), converted[i].release());
  }
  return list;
}

PyRef covered_stats(const DimensionStats& stats) {
  return Dict()
      .count("covered", stats.covered)
      .count("total", stats.total)
      .set("percent", optional_real(stats.percent()))
      .take();
}

PyRef partial_stats(const DimensionStatsWithPartial& stats) {
  return Dict()
      .count("covered", stats.covered)
      .count("partial", stats.partial)
      .count("total", stats.total)
      .set("percent", optional_real(stats.percent()))
      .take();
}

PyRef reached_stats(const ReachStats& stats) {
  return Dict()
      .count("reached", stats.reached)
      .count("violated", stats.violated)
      .count("total", stats.total)
      .set("percent", optional_real(stats.percent()))
      .take();
}

PyRef warning_value(const OperationWarning& warning) {
  Dict dict;
  dict.text("type", operation_warning_type_text(warning.kind));
  if (warning.kind == OperationWarning::Kind::shadowed) {
    dict.text("by", warning.shadowed_by);
  } else {
    dict.text("reason", unroutable_reason_text(warning.reason));
  }
  return dict.take();
}

PyRef keyword_value(const KeywordReport& keyword) {
  Dict dict;
  dict.text("schema_path", keyword.schema_path).text("state", keyword_state_text(keyword.state));
  if (keyword.valid) dict.count("valid", *keyword.valid);
  if (keyword.invalid) dict.count("invalid", *keyword.invalid);
  if (keyword.reason) dict.text("reason", *keyword.reason);
  return dict.take();
}

PyRef parameter_value(const ParameterReport& parameter) {
  Dict dict;
  dict.text("location", parameter_location_text(parameter.location))
      .text(parameter.is_body ? "media_type" : "name", parameter.name)
      .count("hits", parameter.hits)
      .set("coverage", partial_stats(parameter.coverage));
  if (!parameter.keywords.empty()) dict.set("keywords", list_of(parameter.keywords, keyword_value));
  return dict.take();
}

PyRef body_keyword_value(const ResponseKeywordReport& keyword) {
  return Dict()
      .text("schema_path", keyword.schema_path)
      .text("state", response_keyword_state_text(keyword.state))
      .count("valid", keyword.valid)
      .count("invalid", keyword.invalid)
      .take();
}

PyRef body_value(const BodyReport& body) {
  Dict dict;
  dict.text("media_type", body.media_type).count("hits", body.hits).set("coverage", reached_stats(body.coverage));
  if (!body.keywords.empty()) dict.set("keywords", list_of(body.keywords, body_keyword_value));
  return dict.take();
}

PyRef response_value(const ResponseReport& response) {
  Dict dict;
  dict.text("status", response.status).count("hits", response.hits);
  if (response.avg_elapsed_ms) dict.set("avg_elapsed_ms", real(static_cast<double>(*response.avg_elapsed_ms)));
  if (!response.bodies.empty()) dict.set("bodies", list_of(response.bodies, body_value));
  return dict.take();
}

PyRef coverage_value(const OperationCoverage& coverage) {
  return Dict()
      .set("parameters", partial_stats(coverage.parameters))
      .set("keywords", partial_stats(coverage.keywords))
      .set("examples", covered_stats(coverage.examples))
      .set("responses", covered_stats(coverage.responses))
      .set("response_keywords", reached_stats(coverage.response_keywords))
      .take();
}

PyRef summary_value(const ReportSummary& summary) {
  return Dict()
      .set("operations", covered_stats(summary.operations))
      .set("parameters", partial_stats(summary.parameters))
      .set("keywords", partial_stats(summary.keywords))
      .set("examples", covered_stats(summary.examples))
      .set("responses", covered_stats(summary.responses))
      .set("response_keywords", reached_stats(summary.response_keywords))
      .take();
}

PyRef timeline_value(const Timeline& timeline) {
  return list_of(timeline.points, [](const TimelinePoint& point) {
    PyRef time = real(point.time);
    PyRef number = count(point.count);
    PyRef pair = created(PyTuple_New(2));
    PyTuple_SET_ITEM(pair.get(), 0, time.release());
    PyTuple_SET_ITEM(pair.get(), 1, number.release());
    return pair;
  });
}

// The counts and timeline shared by the parameter and keyword groups of the statistic dict.
template <typename Group>
PyRef graded_group(const Group& group) {
  return Dict()
      .count("positive", group.positive)
      .count("negative", group.negative)
      .count("partial", group.partial)
      .count("full", group.full)
      .count("total", group.total)
      .set("timeline", timeline_value(group.timeline))
      .take();
}

}  // namespace

PyRef operation_report_to_python(const OperationReport& report) {
  Dict dict;
  dict.text("method", report.method).text("path", report.path);
  if (report.operation_id) dict.text("operation_id", *report.operation_id);
  dict.count("hits", report.hits);
  if (!report.warnings.empty()) dict.set("warnings", list_of(report.warnings, warning_value));
  dict.set("coverage", coverage_value(report.coverage));
  if (!report.parameters.empty()) dict.set("parameters", list_of(report.parameters, parameter_value));
  if (!report.responses.empty()) dict.set("responses", list_of(report.responses, response_value));
  if (!report.unexpected_responses.empty()) {
    dict.set("unexpected_responses", list_of(report.unexpected_responses, response_value));
  }
  dict.set("errors", list_of(report.errors, [](std::string_view error) { return text(error); }));
  return dict.take();
}

PyRef operation_reports_to_python(const std::vector<OperationReport>& reports) {
  return list_of(reports, operation_report_to_python);
}

PyRef coverage_report_to_python(const CoverageReport& report) {
  Dict dict;
  dict.text("$schema", report.schema).text("version", report.version).text("lumivore_version", report.lumivore_version);
  if (report.schema_location) dict.text("schema_location", *report.schema_location);
  dict.text("generated_at", report.generated_at)
      .set("summary", summary_value(report.summary))
      .set("operations", operation_reports_to_python(report.operations));
  return dict.take();
}

PyRef statistic_to_python(const CoverageSummary& summary) {
  return Dict()
      .set("operations", Dict()
                             .count("seen", summary.operations.seen)
                             .count("total", summary.operations.total)
                             .set("timeline", timeline_value(summary.operations.timeline))
                             .take())
      .set("parameters", graded_group(summary.parameters))
      .set("keywords", graded_group(summary.keywords))
      .set("examples", Dict()
                           .count("seen", summary.examples.seen)
                           .count("total", summary.examples.total)
                           .set("timeline", timeline_value(summary.examples.timeline))
                           .take())
      .set("responses",
           Dict()
               .count("seen", summary.responses.seen)
               .count("total", summary.responses.total)
               .set("elapsed_total_seconds", real(static_cast<double>(summary.responses.elapsed_total_seconds)))
               .set("timeline", timeline_value(summary.responses.timeline))
               .take())
      .set("response_keywords", Dict()
                                    .count("reached", summary.response_keywords.reached)
                                    .count("violated", summary.response_keywords.violated)
                                    .count("total", summary.response_keywords.total)
                                    .take())
      .take();
}

PyRef coverage_gaps_to_python(const std::vector<CoverageGap>& gaps) {
  return list_of(gaps, [](const CoverageGap& gap) {
    Dict dict;
    dict.text("kind", gap_kind_text(gap.kind)).text("method", http::method_name(gap.method)).text("path", gap.path);
    switch (gap.kind) {
      case http::GapKind::operation_unseen:
        break;
      case http::GapKind::response_uncovered:
        dict.text("status_code", gap.status);
        break;
      case http::GapKind::parameter_uncovered:
      case http::GapKind::example_unseen:
        dict.text("location", parameter_location_text(gap.location)).text("parameter", gap.parameter);
        break;
      case http::GapKind::keyword_miss:
      case http::GapKind::keyword_needs_valid:
      case http::GapKind::keyword_needs_invalid:
        dict.text("location", parameter_location_text(gap.location))
            .text("parameter", gap.parameter)
            .text("schema_path", gap.schema_path)
            .text("satisfiability", satisfiability_text(gap.satisfiability));
        break;
    }
    return dict.take();
  });
}

PyRef uncovered_keywords_to_python(const std::vector<UncoveredKeyword>& keywords) {
  return list_of(keywords, [](const UncoveredKeyword& keyword) {
    return Dict()
        .text("method", keyword.method)
        .text("path", keyword.path)
        .text("location", parameter_location_text(keyword.location))
        .text("parameter", keyword.parameter)
        .text("schema_path", keyword.schema_path)
        .text("state", uncovered_keyword_state_text(keyword.state))
        .text("satisfiability", satisfiability_text(keyword.satisfiability))
        .take();
  });
}

PyRef threshold_failures_to_python(const std::vector<ThresholdFailure>& failures) {
  return list_of(failures, [](const ThresholdFailure& failure) {
    return Dict()
        .text("dimension", coverage_dimension_text(failure.dimension))
        .set("actual", real(failure.actual))
        .set("minimum", real(failure.minimum))
        .take();
  });
}

}  // namespace lumivore::bindings
