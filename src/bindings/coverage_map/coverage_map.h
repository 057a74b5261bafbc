// The Python class CoverageMap: the owner of one map's whole coverage state, held inline.
#pragma once

#include "bindings/python/instance.h"
#include "openapi/record/api_coverage.h"

namespace lumivore::bindings {

struct CoverageMapFields {
  openapi::ApiCoverage coverage;
};

using CoverageMapObject = Instance<CoverageMapFields>;

// The CoverageMap class object, made on first use.
LazyType& coverage_map_type();

// The map behind `self`, after the type check.
CoverageMapObject& coverage_map_self(PyObject* self);

// ---- members, each defined in the file of its feature
// construction (coverage_map_construction.cpp)
PyObject* coverage_map_from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_from_path(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_from_url(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
// integration attributes: a new plugin bound to the map on every read (requests_integration.cpp,
// httpx_integration.cpp, test_client_wrappers.cpp)
PyObject* coverage_map_requests(PyObject* self, void*);
PyObject* coverage_map_httpx(PyObject* self, void*);
PyObject* coverage_map_django(PyObject* self, void*);
PyObject* coverage_map_flask(PyObject* self, void*);
// recording (exchange_readers.cpp, verdanto_batches.cpp)
PyObject* coverage_map_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* coverage_map_record_verdanto_interactions(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                    PyObject* kwnames);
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
