/*
 * Builds new Python dicts, lists, tuples, ints and floats from report structures. Records go
 * through describe_report_fields, which calls PythonFields once per member, so each member becomes
 * one dict key in call order. Nested records and lists of records recurse through record_value.
 * The statistic, gap, keyword and threshold dicts are built by hand with the chained Dict helper.
 * Every new object passes through created, so a null from the interpreter ends in internal_stop
 * rather than in an exception.
 */
#include "bindings/coverage_map/report_values.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/internal_stop.h"
#include "http/method.h"
#include "openapi/model/parameter.h"
#include "reports/report_fields.h"

namespace lumivore::bindings {
namespace {

using namespace openapi;
using namespace reports;

// A new object from the interpreter; none means memory is exhausted, which this layer does not
// recover from.
PyRef created(PyObject* object) {
  if (object == nullptr) {
    // PyErr_WriteUnraisable reports and clears the pending error, so no exception is left set
    // while internal_stop unwinds.
    PyErr_WriteUnraisable(nullptr);
    internal_stop("Failed to create a Python object");
  }
  // A newly created object is a new reference, so it is stolen rather than incremented.
  return PyRef::steal(object);
}

PyRef text(std::string_view value) {
  return created(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}
// Counts are 64-bit unsigned, and this constructor keeps their full range.
PyRef count(std::uint64_t value) { return created(PyLong_FromUnsignedLongLong(value)); }
PyRef real(double value) { return created(PyFloat_FromDouble(value)); }
// An absent percent becomes None, while a present 0.0 stays a float.
PyRef optional_real(std::optional<double> value) { return value ? real(*value) : PyRef::borrow(Py_None); }

// A dict filled in key order.
class Dict {
 public:
  Dict() : dict_(created(PyDict_New())) {}
  Dict& set(const char* key, PyRef value) {
    // PyDict_SetItemString takes its own reference to the value, so the PyRef argument can be
    // released when set returns. A failed insert goes through check_status.
    check_status(PyDict_SetItemString(dict_.get(), key, value.get()));
    return *this;
  }
  Dict& text(const char* key, std::string_view value) { return set(key, bindings::text(value)); }
  Dict& count(const char* key, std::uint64_t value) { return set(key, bindings::count(value)); }
  // Moves the dict out, so each Dict is meant to be taken once.
  PyRef take() { return std::move(dict_); }

 private:
  PyRef dict_;
};

// Every element converted first, then the list made from them in order.
template <typename List, typename Convert>
PyRef list_of(const List& items, Convert convert) {
  // Every element is converted before the list exists. PyList_New leaves null slots, so a
  // conversion that throws midway must not leave a partly filled list; the vector's PyRefs release
  // whatever was converted.
  std::vector<PyRef> converted;
  converted.reserve(items.size());
  for (const auto& item : items) converted.push_back(convert(item));
  PyRef list = created(PyList_New(static_cast<Py_ssize_t>(converted.size())));
  for (std::size_t i = 0; i < converted.size(); ++i) {
    // PyList_SET_ITEM steals the reference, so release hands ownership to the list without an
    // extra increment.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), converted[i].release());
  }
  return list;
}

// Sets the members that describe_report_fields names as the keys of one dict, in order. Floats keep
// their exact value: a 32-bit float is widened, and a percent is None only when absent.
class PythonFields {
 public:
  void text(const char* key, std::string_view value) { dict_.text(key, value); }
  void count(const char* key, std::uint64_t value) { dict_.count(key, value); }
  void percent(const char* key, std::optional<double> value) { dict_.set(key, optional_real(value)); }
  // Widening a float to double is exact, so no rounding happens here.
  void milliseconds(const char* key, float value) { dict_.set(key, real(static_cast<double>(value))); }
  void texts(const char* key, const std::vector<std::string_view>& values) {
    dict_.set(key, list_of(values, [](std::string_view value) { return bindings::text(value); }));
  }
  template <typename Record>
  void record(const char* key, const Record& value) {
    dict_.set(key, record_value(value));
  }
  template <typename Record>
  void records(const char* key, const std::vector<Record>& values) {
    dict_.set(key, list_of(values, [](const Record& value) { return record_value(value); }));
  }

  // Each nested record gets a fresh PythonFields and so its own dict; describe_report_fields
  // drives the member calls above for it.
  template <typename Record>
  static PyRef record_value(const Record& value) {
    PythonFields fields;
    describe_report_fields(fields, value);
    return fields.dict_.take();
  }

 private:
  Dict dict_;
};

PyRef timeline_value(const Timeline& timeline) {
  return list_of(timeline.points, [](const TimelinePoint& point) {
    // Time and count are created before the tuple, so a failure never leaves a half-filled tuple;
    // SET_ITEM then steals both.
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
  // Works for any group type with these five counts and a timeline; the parameter and keyword
  // groups of the summary share it.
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

PyRef operation_report_to_python(const OperationReport& report) { return PythonFields::record_value(report); }

PyRef operation_reports_to_python(const std::vector<OperationReport>& reports) {
  // The converter is passed as a function, so each report becomes the same dict as
  // operation_report_to_python gives.
  return list_of(reports, operation_report_to_python);
}

PyRef coverage_report_to_python(const CoverageReport& report) { return PythonFields::record_value(report); }

PyRef statistic_to_python(const CoverageSummary& summary) {
  // Each inner Dict is completed and taken before it is set into the outer one, so the keys appear
  // in the written order.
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
    // These three keys are set for every kind, then only the keys that kind uses; operation_unseen
    // adds none.
    dict.text("kind", gap_kind_text(gap.kind)).text("method", http::method_name(gap.method)).text("path", gap.path);
    switch (gap.kind) {
      case reports::GapKind::operation_unseen:
        break;
      case reports::GapKind::response_uncovered:
        dict.text("status_code", gap.status);
        break;
      case reports::GapKind::parameter_uncovered:
      // example_unseen shares the parameter keys, but has no schema_path or satisfiability.
      case reports::GapKind::example_unseen:
        dict.text("location", parameter_location_text(gap.location)).text("parameter", gap.parameter);
        break;
      case reports::GapKind::keyword_miss:
      case reports::GapKind::keyword_needs_valid:
      case reports::GapKind::keyword_needs_invalid:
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
    // Unlike gaps, every keyword dict has all seven keys, and the method is used as the text it
    // already is.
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
    // actual and minimum are doubles, so the Python floats hold the same values.
    return Dict()
        .text("dimension", coverage_dimension_text(failure.dimension))
        .set("actual", real(failure.actual))
        .set("minimum", real(failure.minimum))
        .take();
  });
}

}  // namespace lumivore::bindings
