/*
 * Describes the Python CoverageMap class as a type spec: a docstring, method and attribute tables,
 * and slots whose deallocator is destroy_instance<CoverageMapFields>. The spec is wrapped in a
 * LazyType, which coverage_map_type() returns.
 */
#include "bindings/coverage_map.h"

namespace lumivore::bindings {
namespace {

constexpr const char kCoverageMapDoc[] =
    "Tracks API test coverage against an `OpenAPI` specification.\n"
    "\n"
    "This is the main entry point of `Lumivore`: load an `OpenAPI` document, record the HTTP\n"
    "traffic of your tests, and generate coverage reports.\n"
    "\n"
    "Example:\n"
    "    import lumivore\n"
    "    import requests\n"
    "\n"
    "    coverage = lumivore.CoverageMap.from_path(\"openapi.json\")\n"
    "    session = requests.Session()\n"
    "    coverage.requests.track_session(session)\n"
    "    session.get(\"https://api.example.com/users\")\n"
    "    coverage.save_report(output_file=\"coverage.html\")\n";

// Methods and attributes, in the order Python lists them; each later feature adds its entries here.
PyMethodDef coverage_map_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

// Python reads these tables up to their all-null sentinel, so new entries go before it.
PyGetSetDef coverage_map_attributes[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The slot list must end with the {0, nullptr} entry.
PyType_Slot coverage_map_slots[] = {
    {Py_tp_doc, const_cast<char*>(kCoverageMapDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&destroy_instance<CoverageMapFields>)},
    {Py_tp_methods, coverage_map_methods},
    {Py_tp_getset, coverage_map_attributes},
    {0, nullptr},
};

// Instances have CoverageMapObject's fixed size (item size 0). Python code cannot call
// CoverageMap() or change attributes of the type itself.
PyType_Spec coverage_map_spec = {
    "builtins.CoverageMap",
    sizeof(CoverageMapObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    coverage_map_slots,
};

LazyType coverage_map_class(&coverage_map_spec, "CoverageMap");

}  // namespace

// Every caller gets the same file-level object.
LazyType& coverage_map_type() { return coverage_map_class; }

}  // namespace lumivore::bindings
