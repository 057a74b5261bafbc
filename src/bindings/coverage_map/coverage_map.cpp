#include "bindings/coverage_map/coverage_map.h"

#include "bindings/python/method_entry.h"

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

constexpr const char kFromDictDoc[] =
    "from_dict($cls, schema, *, base_path=None, location=None, buffering=None)\n--\n\n"
    "Create a coverage map from a parsed OpenAPI specification.\n"
    "\n"
    "Args:\n"
    "    schema: The OpenAPI specification as a dictionary.\n"
    "    base_path: Base path prefix for all operations.\n"
    "    location: Location hint for error messages.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

constexpr const char kFromPathDoc[] = "from_path($cls, path, *, base_path=None, buffering=None)\n--\n\n";

constexpr const char kFromUrlDoc[] =
    "from_url($cls, url, *, base_path=None, buffering=None)\n--\n\n"
    "Create a coverage map from an OpenAPI specification URL.\n"
    "\n"
    "Fetches the schema from the given URL and parses it as JSON or YAML.\n"
    "\n"
    "Args:\n"
    "    url: URL to fetch the OpenAPI specification from.\n"
    "    base_path: Base path prefix for all operations.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

constexpr const char kRecordErrorDoc[] = "record_error($self, method, path, message)\n--\n\n";

constexpr const char kRecordVerdantoDoc[] = "record_verdanto_interactions($self, method, path, interactions)\n--\n\n";

constexpr const char kRecordDoc[] = "record($self, request, response, timestamp=None)\n--\n\n";

constexpr const char kDrainInteractionsDoc[] =
    "drain_interactions($self)\n--\n\n"
    "Drain buffered interactions as a list of plain dicts for xdist transport.\n"
    "\n"
    "Each dict has keys: method (str), path (str | None), url (str), body (bytes | None),\n"
    "headers (dict), `status_code` (int | None), elapsed (float | None),\n"
    "`response_body` (bytes | None), `response_headers` (dict), timestamp (float).\n"
    "\n"
    "A non-None path means the interaction was recorded against that operation\n"
    "explicitly and must be replayed the same way.\n"
    "\n"
    "Returns an empty list if buffering was not enabled.";

constexpr const char kDrainErrorsDoc[] =
    "drain_errors($self)\n--\n\n"
    "Drain buffered operation errors as a list of dicts with keys: method (str),\n"
    "path (str), message (str). Empty if buffering was not enabled.";

constexpr const char kGetOptionsDoc[] =
    "get_options($self)\n--\n\n"
    "Return the arguments this map was built with, as a dict with keys `base_path`\n"
    "and location (both str | None). Empty values if buffering is not enabled.\n"
    "\n"
    "Used by xdist workers so the controller can rebuild an equivalent map.";

constexpr const char kGetSchemaDoc[] =
    "get_schema($self)\n--\n\n"
    "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled.\n"
    "\n"
    "Used by xdist workers to send the schema to the controller process.";

constexpr const char kStatisticDoc[] = "statistic($self)\n--\n\n";

constexpr const char kUncoveredKeywordsDoc[] =
    "uncovered_keywords($self)\n--\n\n"
    "Returns keywords without full coverage.";

constexpr const char kBuildJsonReportDoc[] =
    "build_json_report($self)\n--\n\n"
    "Returns the full coverage report as a Python dict.";

constexpr const char kOperationReportDoc[] =
    "operation_report($self, method, path)\n--\n\n"
    "Returns the report for a single operation as a Python dict, or None if not found.";

constexpr const char kOperationReportsDoc[] =
    "operation_reports($self)\n--\n\n"
    "Returns per-operation report data for all operations as a Python list.";

constexpr const char kCoverageGapsDoc[] =
    "coverage_gaps($self)\n--\n\n"
    "Returns all coverage gaps as a flat list of dicts.\n"
    "\n"
    "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.";

constexpr const char kCheckThresholdsDoc[] =
    "check_thresholds($self, *, operations=None, parameters=None, keywords=None, examples=None, responses=None, "
    "response_keywords=None)\n--\n\n"
    "Check per-dimension coverage thresholds.\n"
    "\n"
    "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)\n"
    "are silently skipped. Returns an empty list if all configured thresholds are met.\n"
    "\n"
    "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.\n"
    "\n"
    "Returns:\n"
    "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).";

constexpr const char kGenerateJsonReportDoc[] = "generate_json_report($self)\n--\n\n";

constexpr const char kSaveJsonReportDoc[] = "save_json_report($self, *, output_file=None)\n--\n\n";

constexpr const char kGenerateTextReportDoc[] =
    "generate_text_report($self, *, width, colored=True, skip_covered=False, skip_empty=False, show_missing=None)"
    "\n--\n\n";

constexpr const char kGenerateMarkdownReportDoc[] =
    "generate_markdown_report($self, *, report_url=None, weak_threshold=None, is_pull_request=False, "
    "sub_text=None, columns=None)\n--\n\n"
    "Generate a Markdown coverage report.\n"
    "\n"
    "Args:\n"
    "    `report_url`: Optional URL to link to the full HTML report\n"
    "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0\u20131.0, default "
    "1.0)\n"
    "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, responses, "
    "examples\n"
    "\n"
    "Returns: Markdown report content as a string";

constexpr const char kGenerateReportDoc[] =
    "generate_report($self, *, format=\"html\", title=None)\n--\n\n"
    "Generate a coverage report.\n"
    "\n"
    "Args:\n"
    "    format: Output format - \"html\" (default) or \"json\"\n"
    "    title: Custom title for HTML reports\n"
    "\n"
    "Returns: Report content as a string";

constexpr const char kSaveReportDoc[] =
    "save_report($self, *, output_file=None, format=\"html\", title=None)\n--\n\n"
    "Save a coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path. Defaults based on format.\n"
    "    `format`: Output format - \"html\" (default) or \"json\"\n"
    "    `title`: Custom title for HTML reports";

constexpr const char kGenerateHtmlReportDoc[] = "generate_html_report($self, *, title=None)\n--\n\n";

constexpr const char kSaveHtmlReportDoc[] = "save_html_report($self, *, output_file=None, title=None)\n--\n\n";

constexpr const char kSaveMarkdownReportDoc[] =
    "save_markdown_report($self, *, output_file=None, report_url=None, weak_threshold=None, "
    "is_pull_request=False, sub_text=None, columns=None)\n--\n\n";

// In the order Python lists the class's members; each feature adds its entries here.
PyMethodDef coverage_map_methods[] = {
    {"from_dict", as_method(&coverage_map_from_dict), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, kFromDictDoc},
    {"from_path", as_method(&coverage_map_from_path), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, kFromPathDoc},
    {"from_url", as_method(&coverage_map_from_url), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, kFromUrlDoc},
    {"record_error", as_method(&coverage_map_record_error), METH_FASTCALL | METH_KEYWORDS, kRecordErrorDoc},
    {"record_verdanto_interactions", as_method(&coverage_map_record_verdanto_interactions),
     METH_FASTCALL | METH_KEYWORDS, kRecordVerdantoDoc},
    {"record", as_method(&coverage_map_record), METH_FASTCALL | METH_KEYWORDS, kRecordDoc},
    {"statistic", as_method(&coverage_map_statistic), METH_NOARGS, kStatisticDoc},
    {"uncovered_keywords", as_method(&coverage_map_uncovered_keywords), METH_NOARGS, kUncoveredKeywordsDoc},
    {"build_json_report", as_method(&coverage_map_build_json_report), METH_NOARGS, kBuildJsonReportDoc},
    {"operation_report", as_method(&coverage_map_operation_report), METH_FASTCALL | METH_KEYWORDS, kOperationReportDoc},
    {"operation_reports", as_method(&coverage_map_operation_reports), METH_NOARGS, kOperationReportsDoc},
    {"coverage_gaps", as_method(&coverage_map_coverage_gaps), METH_NOARGS, kCoverageGapsDoc},
    {"check_thresholds", as_method(&coverage_map_check_thresholds), METH_FASTCALL | METH_KEYWORDS, kCheckThresholdsDoc},
    {"generate_text_report", as_method(&coverage_map_generate_text_report), METH_FASTCALL | METH_KEYWORDS,
     kGenerateTextReportDoc},
    {"generate_markdown_report", as_method(&coverage_map_generate_markdown_report), METH_FASTCALL | METH_KEYWORDS,
     kGenerateMarkdownReportDoc},
    {"generate_report", as_method(&coverage_map_generate_report), METH_FASTCALL | METH_KEYWORDS, kGenerateReportDoc},
    {"save_report", as_method(&coverage_map_save_report), METH_FASTCALL | METH_KEYWORDS, kSaveReportDoc},
    {"generate_html_report", as_method(&coverage_map_generate_html_report), METH_FASTCALL | METH_KEYWORDS,
     kGenerateHtmlReportDoc},
    {"generate_json_report", as_method(&coverage_map_generate_json_report), METH_NOARGS, kGenerateJsonReportDoc},
    {"save_html_report", as_method(&coverage_map_save_html_report), METH_FASTCALL | METH_KEYWORDS, kSaveHtmlReportDoc},
    {"save_json_report", as_method(&coverage_map_save_json_report), METH_FASTCALL | METH_KEYWORDS, kSaveJsonReportDoc},
    {"save_markdown_report", as_method(&coverage_map_save_markdown_report), METH_FASTCALL | METH_KEYWORDS,
     kSaveMarkdownReportDoc},
    {"drain_interactions", as_method(&coverage_map_drain_interactions), METH_NOARGS, kDrainInteractionsDoc},
    {"drain_errors", as_method(&coverage_map_drain_errors), METH_NOARGS, kDrainErrorsDoc},
    {"get_options", as_method(&coverage_map_get_options), METH_NOARGS, kGetOptionsDoc},
    {"get_schema", as_method(&coverage_map_get_schema), METH_NOARGS, kGetSchemaDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef coverage_map_attributes[] = {
    {"requests", &coverage_map_requests, nullptr, nullptr, nullptr},
    {"httpx", &coverage_map_httpx, nullptr, nullptr, nullptr},
    {"django", &coverage_map_django, nullptr, nullptr, nullptr},
    {"flask", &coverage_map_flask, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot coverage_map_slots[] = {
    {Py_tp_doc, const_cast<char*>(kCoverageMapDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&destroy_instance<CoverageMapFields>)},
    {Py_tp_methods, coverage_map_methods},
    {Py_tp_getset, coverage_map_attributes},
    {0, nullptr},
};

PyType_Spec coverage_map_spec = {
    "builtins.CoverageMap",
    sizeof(CoverageMapObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    coverage_map_slots,
};

LazyType coverage_map_class(&coverage_map_spec, "CoverageMap");

}  // namespace

LazyType& coverage_map_type() { return coverage_map_class; }

CoverageMapObject& coverage_map_self(PyObject* self) {
  return checked_self<CoverageMapFields>(self, coverage_map_class);
}

}  // namespace lumivore::bindings
