// CoverageMap's statistics, coverage gaps, uncovered keywords and threshold checks. Each call reads
// its arguments (Python code: __float__) under the map's mark, then reads a copy of the map's state
// (read_moment: pending interactions recorded first) and computes from it with the map released; an
// argument error leaves the buffer unrecorded.
#include <optional>

#include "bindings/coverage_map/coverage_map.h"
#include "bindings/python/method_entry.h"
#include "bindings/coverage_map/report_values.h"
#include "reports/coverage_gaps.h"
#include "reports/coverage_summary.h"

namespace lumivore::bindings {

// The parameters of this file's methods: their binding and their docstrings' signature lines.
constexpr Parameter kCheckThresholdsParameters[] = {
    {"operations", ParameterKind::keyword_only, false}, {"parameters", ParameterKind::keyword_only, false},
    {"keywords", ParameterKind::keyword_only, false},   {"examples", ParameterKind::keyword_only, false},
    {"responses", ParameterKind::keyword_only, false},  {"response_keywords", ParameterKind::keyword_only, false},
};
constexpr Signature kCheckThresholds{"check_thresholds", kCheckThresholdsParameters};

namespace {

// None or absent -> not configured; anything else through float(): its __float__, or __index__ for
// integers. A TypeError names the argument.
std::optional<double> threshold_argument(const char* name, PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  return convert_argument(name, [&]() -> double {
    const double number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) throw PythonErrorSet{};
    return number;
  });
}

PyRef statistic(PyObject* self) {
  const openapi::ApiSpec moment = read_moment(coverage_map_self(self));
  return statistic_to_python(reports::coverage_summary(moment));
}

PyRef uncovered_keywords(PyObject* self) {
  const openapi::ApiSpec moment = read_moment(coverage_map_self(self));
  return uncovered_keywords_to_python(reports::uncovered_keywords(moment));
}

PyRef coverage_gaps(PyObject* self) {
  const openapi::ApiSpec moment = read_moment(coverage_map_self(self));
  return coverage_gaps_to_python(reports::coverage_gaps(moment));
}

PyRef check_thresholds(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const reports::CoverageThresholds thresholds = read_marked(map.borrow, [&] {
    reports::CoverageThresholds read;
    read.operations = threshold_argument("operations", values[0]);
    read.parameters = threshold_argument("parameters", values[1]);
    read.keywords = threshold_argument("keywords", values[2]);
    read.examples = threshold_argument("examples", values[3]);
    read.responses = threshold_argument("responses", values[4]);
    read.response_keywords = threshold_argument("response_keywords", values[5]);
    return read;
  });
  const reports::CoverageSummary summary = reports::coverage_summary(read_moment(map));
  return threshold_failures_to_python(reports::check_thresholds(summary, thresholds));
}

}  // namespace

PyObject* coverage_map_statistic(PyObject* self, PyObject* unused) { return no_args_entry<&statistic>(self, unused); }
PyObject* coverage_map_uncovered_keywords(PyObject* self, PyObject* unused) {
  return no_args_entry<&uncovered_keywords>(self, unused);
}
PyObject* coverage_map_coverage_gaps(PyObject* self, PyObject* unused) {
  return no_args_entry<&coverage_gaps>(self, unused);
}
PyObject* coverage_map_check_thresholds(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kCheckThresholds, &check_thresholds>(self, args, nargsf, kwnames);
}

}  // namespace lumivore::bindings
