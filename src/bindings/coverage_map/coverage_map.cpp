// The CoverageMap class: its docstrings and member table, the class object, and read_moment.
//
// A CoverageMap holds one ApiCoverage inline: the model a load built (routes, operations, their
// keyword maps and counters) and, for a buffering map, the options it was built from and the
// interactions it keeps. Every call that touches it goes through the object's borrow word
// (bindings/python/borrow_word.h), shared or exclusive. Recording plans without the map and leaves
// the plan to be applied with others, a batch at a time under the exclusive borrow (coverage_map_recording.h),
// so threads that share one map record side by side; a call from a thread that already holds the map
// is refused, since it would wait for itself. Every call that reads or changes the counters applies
// the plans left first (apply_handed_off): a reading call that finds some takes the map exclusively.
//
// Reading calls (statistics, gaps, reports) walk the whole model and build texts, far longer than a
// recording; held for all of that, the map would stall every recording thread behind them. So
// read_moment copies the model under a short shared hold (copy_for_reading: keyword maps share their
// blocks, and only the maps counted since the load copy their entries), releases the map and the
// interpreter, and the call builds its result from the copy: the map at one moment, while recording
// goes on. Before the copy it records the exchanges that hooks left to be recorded a batch at a time
// (record_left_exchanges).
//
// A buffering map (a pytest-xdist worker) keeps each interaction for its controller to collect
// (drain_interactions) and counts them itself only when a reading call asks: read_moment then takes
// the map exclusively, records what is pending and copies.
//
// The members come from one file per feature and are listed here in the order Python shows them; the
// layer above adds the client integrations' (make_coverage_map_type), so this one names no client.
#include "bindings/coverage_map/coverage_map.h"

#include "bindings/python/method_entry.h"
#include "bindings/python/signature_text.h"

#include <malloc.h>

#include <string>

#include <iterator>
#include <vector>

namespace lumivore::bindings {
namespace {

constexpr const char kCoverageMapDoc[] =
    "Tracks API test coverage against an `OpenAPI` specification.\n"
    "\n"
    "This is the main entry point of `Lumivore`: load an `OpenAPI` document, record the HTTP\n"
    "traffic of your tests, and generate coverage reports.\n"
    "\n"
    "Make one with from_dict(), from_path() or from_url(); the class itself cannot\n"
    "be called. The attributes requests, httpx, django and flask hand out plugins\n"
    "that record the traffic of those clients into the map.\n"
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
    "Create a coverage map from a parsed OpenAPI specification.\n"
    "\n"
    "Accepts OpenAPI 2.0, 3.0 and 3.1 documents. Values in the document must be\n"
    "what JSON can hold (dict with str keys, list, tuple, str, int, float, bool,\n"
    "None); load YAML files whose dates are not quoted with from_path() instead.\n"
    "\n"
    "Args:\n"
    "    schema: The OpenAPI specification as a dictionary.\n"
    "    base_path: Base path prefix for all operations. None (the default)\n"
    "        takes the one the document declares.\n"
    "    location: Location hint for error messages.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "        None turns buffering on when _LUMIVORE_XDIST is \"1\". A buffering map\n"
    "        keeps what it records for drain_interactions().\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.\n"
    "\n"
    "Raises:\n"
    "    TypeError: schema is not a dict, base_path or location is not a str,\n"
    "        buffering is not a bool, a dict key is not a str, or a value has no\n"
    "        JSON form (\"unsupported type date\"); the message ends with where\n"
    "        the key or value sits.\n"
    "    OverflowError: an int in the document does not fit in 128 bits.";

constexpr const char kFromPathDoc[] =
    "Create a coverage map from an OpenAPI specification file.\n"
    "\n"
    "The file is read as UTF-8 and parsed as JSON or YAML, YAML first when its\n"
    "name ends in .yaml or .yml. YAML dates and times are read as text.\n"
    "\n"
    "Args:\n"
    "    path: Path of the file, a str or a pathlib.Path.\n"
    "    base_path: Base path prefix for all operations. None (the default)\n"
    "        takes the one the document declares.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var),\n"
    "        as for from_dict().\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.\n"
    "\n"
    "Raises:\n"
    "    FileNotFoundError: The file does not exist.\n"
    "    ValueError: path is neither a str nor a pathlib.Path, or the file cannot\n"
    "        be read or parsed (\"Failed to parse schema: ...\").\n"
    "    TypeError: base_path is not a str or buffering is not a bool.";

constexpr const char kFromUrlDoc[] =
    "Create a coverage map from an OpenAPI specification URL.\n"
    "\n"
    "Fetches the schema from the given URL and parses it as JSON or YAML.\n"
    "Other Python threads run while the download, parsing and loading go on.\n"
    "\n"
    "Args:\n"
    "    url: URL to fetch the OpenAPI specification from (http or https).\n"
    "    base_path: Base path prefix for all operations.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.\n"
    "\n"
    "Raises:\n"
    "    OSError: The download failed (\"Failed to fetch schema: ...\"): no\n"
    "        connection, a status from 400 to 599, or no answer within 10 seconds.\n"
    "    ValueError: The body is neither JSON nor YAML (\"Failed to parse schema: ...\").\n"
    "    TypeError: url or base_path is not a str, or buffering is not a bool.";

constexpr const char kRecordErrorDoc[] =
    "Record an error message against an operation.\n"
    "\n"
    "The message is added to the operation's errors (each text once). A method\n"
    "and path the document does not describe are ignored without error. While\n"
    "buffering, the error is also kept for drain_errors().\n"
    "\n"
    "Args:\n"
    "    method: HTTP method name, in any letter case.\n"
    "    path: Path template as the document writes it (\"/users/{id}\"), without\n"
    "        the base path.\n"
    "    message: The error text.\n"
    "\n"
    "Raises:\n"
    "    TypeError: An argument is not a str.\n"
    "    ValueError: method is not an HTTP method name.";

constexpr const char kRecordDoc[] =
    "Record one HTTP exchange given as plain request and response objects.\n"
    "\n"
    "The exchange counts for the operation whose path and method match the\n"
    "request URL; a request the document does not describe is not counted.\n"
    "The request needs `method`, `url` (an absolute URL str), `headers` (a dict\n"
    "or an object with items()) and `body` (bytes, str or None); the response\n"
    "`status_code`, `elapsed` (seconds as a number), `body` and `headers`.\n"
    "\n"
    "Args:\n"
    "    request: The request object.\n"
    "    response: The response object, or None to record the request alone.\n"
    "    timestamp: Seconds since the epoch, a float or an int. None (the default)\n"
    "        means now.\n"
    "\n"
    "Raises:\n"
    "    ValueError: The method is not an HTTP method name, or the URL does not\n"
    "        parse (\"Invalid URL: ...\").\n"
    "    TypeError: An attribute has the wrong type (such as a requests response,\n"
    "        whose elapsed is a timedelta). Errors raised by the objects' own\n"
    "        attributes pass through; nothing is recorded then.";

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
    "path (str), message (str). Empty if buffering was not enabled.\n"
    "\n"
    "One dict per record_error() call since the last drain; replay them with\n"
    "record_error().";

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
    "Used by xdist workers to send the schema to the controller process.\n"
    "Numbers come as one-entry dicts that from_dict() reads back as the same\n"
    "number, so from_dict(get_schema(), **get_options()) rebuilds the map.";

constexpr const char kStatisticDoc[] =
    "statistic($self)\n--\n\n"
    "Return the coverage summary of the whole map as a dict.\n"
    "\n"
    "Keys: operations and examples (seen, total), parameters and keywords\n"
    "(positive, negative, partial, full, total), responses (seen, total,\n"
    "`elapsed_total_seconds`) and `response_keywords` (reached, violated, total).\n"
    "Each but `response_keywords` also has a timeline: a list of (time, count)\n"
    "tuples, time in seconds since the epoch.";

constexpr const char kUncoveredKeywordsDoc[] =
    "uncovered_keywords($self)\n--\n\n"
    "Returns keywords without full coverage.\n"
    "\n"
    "A list of dicts with the keys method, path, location, parameter,\n"
    "`schema_path`, state (\"miss\", \"needs_valid\" or \"needs_invalid\") and\n"
    "satisfiability, sorted by path, method, parameter and schema path.";

constexpr const char kBuildJsonReportDoc[] =
    "build_json_report($self)\n--\n\n"
    "Returns the full coverage report as a Python dict.\n"
    "\n"
    "The same report as generate_json_report(), as objects rather than text.";

constexpr const char kOperationReportDoc[] =
    "Returns the report for a single operation as a Python dict, or None if not found.\n"
    "\n"
    "Args:\n"
    "    method: HTTP method name, in any letter case (kept as given in the dict).\n"
    "    path: The path template as the map keys it, base path included.\n"
    "\n"
    "Raises:\n"
    "    TypeError: method or path is not a str.";

constexpr const char kOperationReportsDoc[] =
    "operation_reports($self)\n--\n\n"
    "Returns per-operation report data for all operations as a Python list.\n"
    "\n"
    "One dict per operation, shaped as operation_report() returns it, with the\n"
    "method in upper case.";

constexpr const char kCoverageGapsDoc[] =
    "coverage_gaps($self)\n--\n\n"
    "Returns all coverage gaps as a flat list of dicts.\n"
    "\n"
    "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.\n"
    "\n"
    "kind is one of operation_unseen, response_uncovered (with `status_code`),\n"
    "parameter_uncovered and example_unseen (with location and parameter), and\n"
    "keyword_miss, keyword_needs_valid and keyword_needs_invalid (with location,\n"
    "parameter, `schema_path` and satisfiability). Sorted by path, method and\n"
    "kind.";

constexpr const char kCheckThresholdsDoc[] =
    "Check per-dimension coverage thresholds.\n"
    "\n"
    "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)\n"
    "are silently skipped. Returns an empty list if all configured thresholds are met.\n"
    "\n"
    "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.\n"
    "\n"
    "Args:\n"
    "    operations, parameters, keywords, examples, responses, response_keywords:\n"
    "        The minimum percentage for that dimension (operations=80, not 0.8),\n"
    "        a number or None (the default: not checked). A value equal to the\n"
    "        actual percentage passes.\n"
    "\n"
    "Returns:\n"
    "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).\n"
    "\n"
    "Raises:\n"
    "    TypeError: A threshold is neither None nor a number.";

constexpr const char kGenerateTextReportDoc[] =
    "Generate the terminal table of parameter coverage.\n"
    "\n"
    "One line per operation (parameters, missed, partial, cover %) and a TOTAL\n"
    "line, fitted to the given width.\n"
    "\n"
    "Args:\n"
    "    width: The terminal width in columns to fit the table to (required,\n"
    "        for instance shutil.get_terminal_size().columns).\n"
    "    colored: Colour the percentages with ANSI escapes (default True).\n"
    "    skip_covered: Leave out fully covered operations (default False).\n"
    "    skip_empty: Leave out operations none of whose parameters was sent\n"
    "        (default False).\n"
    "    show_missing: [\"parameter\"] appends the list of parameters never sent;\n"
    "        None or [] (the default) does not.\n"
    "\n"
    "Returns: The table as a string\n"
    "\n"
    "Raises:\n"
    "    TypeError: width is not an int, a flag is not a bool, or show_missing is\n"
    "        not a sequence of str.\n"
    "    OverflowError: width is negative.\n"
    "    ValueError: show_missing holds an item other than \"parameter\".";

constexpr const char kGenerateMarkdownReportDoc[] =
    "Generate a Markdown coverage report.\n"
    "\n"
    "Args:\n"
    "    `report_url`: Optional URL to link to the full HTML report\n"
    "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0\u20131.0, default "
    "1.0)\n"
    "    `is_pull_request`: Word the headline for a pull request (default False)\n"
    "    `sub_text`: Optional closing note, inserted as given\n"
    "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, responses, "
    "examples\n"
    "\n"
    "Raises:\n"
    "    ValueError: columns is empty or names an unknown column.\n"
    "    TypeError: An argument has the wrong type.\n"
    "\n"
    "Returns: Markdown report content as a string";

constexpr const char kGenerateReportDoc[] =
    "Generate a coverage report.\n"
    "\n"
    "Args:\n"
    "    format: Output format - \"html\" (default), \"json\" or \"markdown\"\n"
    "    title: Custom title for HTML reports (default \"Lumivore Report\")\n"
    "\n"
    "Raises:\n"
    "    ValueError: format is not one of the three (\"Invalid format: ...\").\n"
    "    TypeError: format or title is not a str.\n"
    "\n"
    "Returns: Report content as a string";

constexpr const char kSaveReportDoc[] =
    "Save a coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path. Defaults based on format: coverage.html,\n"
    "        coverage.json or coverage.md in the current directory. The file is\n"
    "        replaced whole, or left as it was when writing fails.\n"
    "    `format`: Output format - \"html\" (default), \"json\" or \"markdown\"\n"
    "    `title`: Custom title for HTML reports\n"
    "\n"
    "Raises:\n"
    "    ValueError: format is not one of the three (\"Invalid format: ...\").\n"
    "    OSError: The file cannot be written.\n"
    "    TypeError: An argument is not a str.";

constexpr const char kGenerateHtmlReportDoc[] =
    "Generate the HTML coverage report, a self-contained page.\n"
    "\n"
    "Args:\n"
    "    title: The page title (default \"Lumivore Report\").\n"
    "\n"
    "Returns: The HTML page as a string\n"
    "\n"
    "Raises:\n"
    "    TypeError: title is not a str.";

constexpr const char kGenerateJsonReportDoc[] =
    "generate_json_report($self)\n--\n\n"
    "Generate the JSON coverage report.\n"
    "\n"
    "Returns: The report as JSON text, with a summary and one entry per operation";

constexpr const char kSaveHtmlReportDoc[] =
    "Save the HTML coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path (default coverage.html in the current\n"
    "        directory).\n"
    "    title: The page title (default \"Lumivore Report\").\n"
    "\n"
    "Raises:\n"
    "    OSError: The file cannot be written.\n"
    "    TypeError: An argument is not a str.";

constexpr const char kSaveJsonReportDoc[] =
    "Save the JSON coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path (default coverage.json in the current\n"
    "        directory).\n"
    "\n"
    "Raises:\n"
    "    OSError: The file cannot be written.\n"
    "    TypeError: `output_file` is not a str.";

constexpr const char kSaveMarkdownReportDoc[] =
    "Save the Markdown coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path (default coverage.md in the current\n"
    "        directory).\n"
    "    The other arguments are those of generate_markdown_report().\n"
    "\n"
    "Raises:\n"
    "    ValueError: columns is empty or names an unknown column.\n"
    "    OSError: The file cannot be written.\n"
    "    TypeError: An argument has the wrong type.";

const std::string kFromDictSignedDoc = method_doc("$cls", kFromDict, kFromDictDoc);
const std::string kFromPathSignedDoc = method_doc("$cls", kFromPath, kFromPathDoc);
const std::string kFromUrlSignedDoc = method_doc("$cls", kFromUrl, kFromUrlDoc);
const std::string kRecordErrorSignedDoc = method_doc("$self", kRecordError, kRecordErrorDoc);
const std::string kRecordSignedDoc = method_doc("$self", kCoverageMapRecord, kRecordDoc);
const std::string kOperationReportSignedDoc = method_doc("$self", kOperationReport, kOperationReportDoc);
const std::string kCheckThresholdsSignedDoc = method_doc("$self", kCheckThresholds, kCheckThresholdsDoc);
const std::string kGenerateTextReportSignedDoc = method_doc("$self", kGenerateTextReport, kGenerateTextReportDoc);
const std::string kGenerateMarkdownReportSignedDoc =
    method_doc("$self", kGenerateMarkdownReport, kGenerateMarkdownReportDoc);
const std::string kGenerateReportSignedDoc = method_doc("$self", kGenerateReport, kGenerateReportDoc);
const std::string kSaveReportSignedDoc = method_doc("$self", kSaveReport, kSaveReportDoc);
const std::string kGenerateHtmlReportSignedDoc = method_doc("$self", kGenerateHtmlReport, kGenerateHtmlReportDoc);
const std::string kSaveHtmlReportSignedDoc = method_doc("$self", kSaveHtmlReport, kSaveHtmlReportDoc);
const std::string kSaveJsonReportSignedDoc = method_doc("$self", kSaveJsonReport, kSaveJsonReportDoc);
const std::string kSaveMarkdownReportSignedDoc = method_doc("$self", kSaveMarkdownReport, kSaveMarkdownReportDoc);

// In the order Python lists the class's members; each feature of this layer adds its entries here.
const PyMethodDef coverage_map_methods[] = {
    {"from_dict", as_method(&coverage_map_from_dict), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     kFromDictSignedDoc.c_str()},
    {"from_path", as_method(&coverage_map_from_path), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     kFromPathSignedDoc.c_str()},
    {"from_url", as_method(&coverage_map_from_url), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     kFromUrlSignedDoc.c_str()},
    {"record_error", as_method(&coverage_map_record_error), METH_FASTCALL | METH_KEYWORDS,
     kRecordErrorSignedDoc.c_str()},
    {"record", as_method(&coverage_map_record), METH_FASTCALL | METH_KEYWORDS, kRecordSignedDoc.c_str()},
    {"statistic", as_method(&coverage_map_statistic), METH_NOARGS, kStatisticDoc},
    {"uncovered_keywords", as_method(&coverage_map_uncovered_keywords), METH_NOARGS, kUncoveredKeywordsDoc},
    {"build_json_report", as_method(&coverage_map_build_json_report), METH_NOARGS, kBuildJsonReportDoc},
    {"operation_report", as_method(&coverage_map_operation_report), METH_FASTCALL | METH_KEYWORDS,
     kOperationReportSignedDoc.c_str()},
    {"operation_reports", as_method(&coverage_map_operation_reports), METH_NOARGS, kOperationReportsDoc},
    {"coverage_gaps", as_method(&coverage_map_coverage_gaps), METH_NOARGS, kCoverageGapsDoc},
    {"check_thresholds", as_method(&coverage_map_check_thresholds), METH_FASTCALL | METH_KEYWORDS,
     kCheckThresholdsSignedDoc.c_str()},
    {"generate_text_report", as_method(&coverage_map_generate_text_report), METH_FASTCALL | METH_KEYWORDS,
     kGenerateTextReportSignedDoc.c_str()},
    {"generate_markdown_report", as_method(&coverage_map_generate_markdown_report), METH_FASTCALL | METH_KEYWORDS,
     kGenerateMarkdownReportSignedDoc.c_str()},
    {"generate_report", as_method(&coverage_map_generate_report), METH_FASTCALL | METH_KEYWORDS,
     kGenerateReportSignedDoc.c_str()},
    {"save_report", as_method(&coverage_map_save_report), METH_FASTCALL | METH_KEYWORDS, kSaveReportSignedDoc.c_str()},
    {"generate_html_report", as_method(&coverage_map_generate_html_report), METH_FASTCALL | METH_KEYWORDS,
     kGenerateHtmlReportSignedDoc.c_str()},
    {"generate_json_report", as_method(&coverage_map_generate_json_report), METH_NOARGS, kGenerateJsonReportDoc},
    {"save_html_report", as_method(&coverage_map_save_html_report), METH_FASTCALL | METH_KEYWORDS,
     kSaveHtmlReportSignedDoc.c_str()},
    {"save_json_report", as_method(&coverage_map_save_json_report), METH_FASTCALL | METH_KEYWORDS,
     kSaveJsonReportSignedDoc.c_str()},
    {"save_markdown_report", as_method(&coverage_map_save_markdown_report), METH_FASTCALL | METH_KEYWORDS,
     kSaveMarkdownReportSignedDoc.c_str()},
    {"drain_interactions", as_method(&coverage_map_drain_interactions), METH_NOARGS, kDrainInteractionsDoc},
    {"drain_errors", as_method(&coverage_map_drain_errors), METH_NOARGS, kDrainErrorsDoc},
    {"get_options", as_method(&coverage_map_get_options), METH_NOARGS, kGetOptionsDoc},
    {"get_schema", as_method(&coverage_map_get_schema), METH_NOARGS, kGetSchemaDoc},
};

// The C library's free heap above which freeing a map gives it back to the system. A map's nodes and
// texts are many small blocks, which the C library keeps for reuse: six maps of a large document
// dropped in turn left 1.6 GB resident where 29 MB were in use. Small maps leave less than this and
// pay nothing more than the look.
constexpr std::size_t kMaxKeptFreeHeap = std::size_t{32} << 20;

void destroy_coverage_map(PyObject* object) noexcept {
  destroy_instance<CoverageMapFields>(object);
  if (::mallinfo2().fordblks > kMaxKeptFreeHeap) ::malloc_trim(0);
}

// Its own members and the extension's, each list closed by its sentinel (make_coverage_map_type).
std::vector<PyMethodDef> all_methods;
std::vector<PyGetSetDef> all_attributes;

PyType_Slot coverage_map_slots[] = {
    {Py_tp_doc, const_cast<char*>(kCoverageMapDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&destroy_coverage_map)},
    {Py_tp_methods, nullptr},  // all_methods, once assembled
    {Py_tp_getset, nullptr},   // all_attributes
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

PyTypeObject* make_coverage_map_type(std::span<const CoverageMapExtension> extensions) {
  // Once per process, before the class exists: the class keeps pointers into both lists for good.
  static const bool assembled = [&] {
    all_methods.assign(std::begin(coverage_map_methods), std::end(coverage_map_methods));
    for (const CoverageMapExtension& extension : extensions) {
      all_methods.insert(all_methods.end(), extension.methods.begin(), extension.methods.end());
      all_attributes.insert(all_attributes.end(), extension.attributes.begin(), extension.attributes.end());
    }
    all_methods.push_back({nullptr, nullptr, 0, nullptr});
    all_attributes.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    for (PyType_Slot& slot : coverage_map_slots) {
      if (slot.slot == Py_tp_methods) slot.pfunc = all_methods.data();
      if (slot.slot == Py_tp_getset) slot.pfunc = all_attributes.data();
    }
    return true;
  }();
  static_cast<void>(assembled);
  return coverage_map_class.get();
}

LazyType& coverage_map_type() { return coverage_map_class; }

LUMIVORE_RECORDING_PATH CoverageMapObject& coverage_map_self(PyObject* self) {
  return checked_self<CoverageMapFields>(self, coverage_map_class);
}

void apply_handed_off(CoverageMapObject& map) { map.fields.handed_off->apply_all(map.fields.coverage.spec()); }

openapi::ApiSpec read_moment(CoverageMapObject& map) {
  // The copy is made detached: the map must not go with the frames that finalization clears.
  const PyRef kept = PyRef::borrow(map.object());
  record_left_exchanges(map);
  openapi::ApiCoverage& coverage = map.fields.coverage;
  const bool buffering = coverage.buffering();  // fixed at construction
  // Plans left by recordings that returned before this call are applied first, which needs the map
  // exclusively; plans left meanwhile belong to recordings that overlap this call.
  const bool exclusive = buffering || map.fields.handed_off->any();
  Borrow borrow(map.borrow, exclusive ? Borrow::Mode::exclusive : Borrow::Mode::shared, detached_sleep);
  if (!borrow.held()) refuse_borrow(borrow, kAlreadyBorrowed);
  if (buffering) coverage.process_pending_interactions();
  ReleasedInterpreter released;
  if (exclusive) apply_handed_off(map);
  return coverage.spec().copy_for_reading();
}

}  // namespace lumivore::bindings
