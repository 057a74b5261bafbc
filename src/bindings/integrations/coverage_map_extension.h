// The members this layer adds to CoverageMap: the attributes that hand out the client plugins and the
// outside tool's batch method. The class lives a layer below and names none of them; the module hands
// this extension to make_coverage_map_type.
#pragma once

#include "bindings/coverage_map/coverage_map.h"

namespace lumivore::bindings {

// The attributes: a new plugin bound to the map on every read (requests_integration.cpp,
// httpx_integration.cpp, django_integration.cpp, flask_integration.cpp).
PyObject* coverage_map_requests(PyObject* self, void*);
PyObject* coverage_map_httpx(PyObject* self, void*);
PyObject* coverage_map_django(PyObject* self, void*);
PyObject* coverage_map_flask(PyObject* self, void*);
// record_verdanto_interactions (verdanto_batches.cpp).
PyObject* coverage_map_record_verdanto_interactions(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                    PyObject* kwnames);
extern const Signature kRecordVerdanto;

// All of the above with their docstrings, in the order Python lists them.
CoverageMapExtension coverage_map_extension();

}  // namespace lumivore::bindings
