// The Python class CoverageMap: the owner of one map's whole coverage state, held inline.
#pragma once

#include "bindings/python/argument_binder.h"
#include "bindings/python/instance.h"
#include "openapi/record/api_coverage.h"
#include "openapi/record/handed_off_plans.h"
#include "openapi/record/left_exchanges.h"

#include <cstddef>
#include <memory>
#include <span>

namespace lumivore::bindings {

struct CoverageMapFields {
  // Every Python call of a map's method takes and drops a reference to it, in the object's header: the
  // fields that every recording reads start a cache line further on, so that threads calling one map
  // do not take that line from each other to read them.
  std::byte apart_from_header[64] = {};
  openapi::ApiCoverage coverage;
  // Plans that recording threads left while another thread held the map; in lines of their own.
  std::unique_ptr<openapi::HandedOffPlans> handed_off = std::make_unique<openapi::HandedOffPlans>();
  // Exchanges that hooks left to be recorded a batch at a time; in lines of their own.
  std::unique_ptr<openapi::LeftExchanges> left_exchanges = std::make_unique<openapi::LeftExchanges>();
};

using CoverageMapObject = Instance<CoverageMapFields>;

// The members that one piece of a layer above this one adds to the class (a client integration's
// attribute, the batch method), as entries without the closing sentinel: this layer names none of them.
struct CoverageMapExtension {
  std::span<const PyMethodDef> methods;
  std::span<const PyGetSetDef> attributes;
};

// Makes the class object with its own members followed by the extensions', in their order. The
// module's execution step calls it before anything asks for the class; a later call (the module
// imported anew) returns the class made first and ignores its argument.
PyTypeObject* make_coverage_map_type(std::span<const CoverageMapExtension> extensions);

// The CoverageMap class object. REQUIRES: make_coverage_map_type ran.
LazyType& coverage_map_type();

// The map behind `self`, after the type check.
CoverageMapObject& coverage_map_self(PyObject* self);

// What a reading call (statistics, gaps, reports) reads: the map's state at one moment, copied under
// a short shared hold (ApiSpec::copy_for_reading) so that the call builds its result with the map
// released and recording threads are held up only by the copy. A buffering map records its pending
// interactions first, which takes it exclusively. Waits like any call; a hold of the map by this
// thread is refused with RuntimeError "Already borrowed".
openapi::ApiSpec read_moment(CoverageMapObject& map);

// Records the exchanges that hooks left (left_exchanges.h) and waits for those that other threads took,
// so that the counters hold every exchange whose hook returned. Every call that reads or changes the
// counters calls it first, holding nothing of the map.
void record_left_exchanges(CoverageMapObject& map);

// Applies the plans that recording threads left (handed_off_plans.h). Every call that takes the map
// exclusively to read or change its counters calls it first. REQUIRES: the map held exclusively.
void apply_handed_off(CoverageMapObject& map);

// ---- members, each defined in the file of its feature
// The parameters of those that take arguments, defined beside them (the docstrings' signature lines
// are written from these, coverage_map.cpp).
extern const Signature kFromDict;
extern const Signature kFromPath;
extern const Signature kFromUrl;
extern const Signature kCheckThresholds;
extern const Signature kOperationReport;
extern const Signature kSaveJsonReport;
extern const Signature kGenerateReport;
extern const Signature kSaveReport;
extern const Signature kGenerateHtmlReport;
extern const Signature kSaveHtmlReport;
extern const Signature kGenerateMarkdownReport;
extern const Signature kSaveMarkdownReport;
extern const Signature kGenerateTextReport;
extern const Signature kRecordError;
extern const Signature kCoverageMapRecord;  // record (the name kRecord is left to the plugins' own)
// construction (coverage_map_construction.cpp)
PyObject* coverage_map_from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_from_path(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_from_url(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
// recording (coverage_map_recording.cpp)
PyObject* coverage_map_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
// statistics, coverage gaps and threshold checks (coverage_map_statistics.cpp)
PyObject* coverage_map_statistic(PyObject* self, PyObject*);
PyObject* coverage_map_uncovered_keywords(PyObject* self, PyObject*);
PyObject* coverage_map_coverage_gaps(PyObject* self, PyObject*);
PyObject* coverage_map_check_thresholds(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
// report values and report files (coverage_map_reports.cpp)
PyObject* coverage_map_build_json_report(PyObject* self, PyObject*);
PyObject* coverage_map_operation_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_operation_reports(PyObject* self, PyObject*);
PyObject* coverage_map_generate_json_report(PyObject* self, PyObject*);
PyObject* coverage_map_save_json_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_generate_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_save_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_generate_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames);
PyObject* coverage_map_save_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_generate_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                PyObject* kwnames);
PyObject* coverage_map_save_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames);
PyObject* coverage_map_generate_text_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames);
// worker transfer and operation errors (coverage_map_transfer.cpp)
PyObject* coverage_map_record_error(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_drain_interactions(PyObject* self, PyObject*);
PyObject* coverage_map_drain_errors(PyObject* self, PyObject*);
PyObject* coverage_map_get_options(PyObject* self, PyObject*);
PyObject* coverage_map_get_schema(PyObject* self, PyObject*);

}  // namespace lumivore::bindings
