// CoverageMap's report methods: report texts, report files and report values as Python data.
//
// Every method runs the same steps: convert the arguments in signature order and validate fixed
// vocabularies under the map's mark (conversions may run Python code, which must not hold other
// threads up behind the map), copy the map's state at one moment (read_moment: the pending
// interactions recorded first), choose the renderer (so an unknown format is refused only after
// recording), render the whole report in memory from the copy with the map released, then return
// it, convert it or write it. Nothing touches the file system before the report is complete, and a
// report file is replaced whole or not at all.
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "bindings/coverage_map/coverage_map.h"
#include "bindings/coverage_map/report_values.h"
#include "bindings/python/interruptible_release.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/python_values.h"
#include "core/ascii.h"
#include "http/method.h"
#include "reports/html/html_report.h"
#include "reports/json_report.h"
#include "reports/markdown_report.h"
#include "reports/operation_report.h"
#include "reports/report_file.h"
#include "reports/text_report.h"

namespace lumivore::bindings {

// The parameters of this file's methods: their binding and their docstrings' signature lines.
constexpr Parameter kOperationReportParameters[] = {
    {"method", ParameterKind::positional_or_keyword, true},
    {"path", ParameterKind::positional_or_keyword, true},
};
constexpr Signature kOperationReport{"operation_report", kOperationReportParameters};

constexpr Parameter kSaveJsonReportParameters[] = {
    {"output_file", ParameterKind::keyword_only, false},
};
constexpr Signature kSaveJsonReport{"save_json_report", kSaveJsonReportParameters};

constexpr Parameter kSaveReportParameters[] = {
    {"output_file", ParameterKind::keyword_only, false},
    {"format", ParameterKind::keyword_only, false, "\"html\""},
    {"title", ParameterKind::keyword_only, false},
};
constexpr Signature kSaveReport{"save_report", kSaveReportParameters};
constexpr Signature kGenerateReport{"generate_report", std::span<const Parameter>(kSaveReportParameters).subspan(1)};

constexpr Parameter kSaveHtmlReportParameters[] = {
    {"output_file", ParameterKind::keyword_only, false},
    {"title", ParameterKind::keyword_only, false},
};
constexpr Signature kSaveHtmlReport{"save_html_report", kSaveHtmlReportParameters};
constexpr Signature kGenerateHtmlReport{"generate_html_report",
                                        std::span<const Parameter>(kSaveHtmlReportParameters).subspan(1)};

// save_markdown_report takes output_file, then generate_markdown_report's parameters.
constexpr Parameter kSaveMarkdownReportParameters[] = {
    {"output_file", ParameterKind::keyword_only, false},
    {"report_url", ParameterKind::keyword_only, false},
    {"weak_threshold", ParameterKind::keyword_only, false},
    {"is_pull_request", ParameterKind::keyword_only, false, "False"},
    {"sub_text", ParameterKind::keyword_only, false},
    {"columns", ParameterKind::keyword_only, false},
};
constexpr Signature kSaveMarkdownReport{"save_markdown_report", kSaveMarkdownReportParameters};
constexpr Signature kGenerateMarkdownReport{"generate_markdown_report",
                                            std::span<const Parameter>(kSaveMarkdownReportParameters).subspan(1)};

constexpr Parameter kGenerateTextReportParameters[] = {
    {"width", ParameterKind::keyword_only, true},
    {"colored", ParameterKind::keyword_only, false, "True"},
    {"skip_covered", ParameterKind::keyword_only, false, "False"},
    {"skip_empty", ParameterKind::keyword_only, false, "False"},
    {"show_missing", ParameterKind::keyword_only, false},
};
constexpr Signature kGenerateTextReport{"generate_text_report", kGenerateTextReportParameters};

namespace {

constexpr std::string_view kDefaultHtmlFile = "coverage.html";
constexpr std::string_view kDefaultJsonFile = "coverage.json";
constexpr std::string_view kDefaultMarkdownFile = "coverage.md";

constexpr std::string_view kColumnList = "parameters, keywords, responses, examples";
constexpr std::string_view kReportItem = "parameter";

// Writes the report file whole (reports/report_file.h: a temporary file renamed over the target, so
// that a failure leaves the previous file as it was); a failure raises OSError, worded by its stage.
// The interpreter is released while the file is written: a save may wait for another's lock on its
// temporary file, and Ctrl-C ends that wait.
void write_report_file(const std::string& path, std::string_view content) {
  using Obstacle = reports::ReportFileError::Obstacle;
  reports::ReportFileResult saved;
  {
    InterruptibleRelease released;
    reports::ReportFileOptions options;
    options.interrupted = [&released] { return released.interrupted(); };
    saved = reports::write_report_file(path, content, options);
  }
  raise_if_interrupted();
  if (saved.ok()) return;
  const reports::ReportFileError& failure = saved.error();
  if (failure.obstacle == Obstacle::locked) {
    raise(PyExc_OSError, fmt::format("Failed to create file {}: its temporary file {} stayed locked for {} s", path,
                                     failure.temporary, reports::kMaxReportLockWait.count() / 1000));
  }
  if (failure.obstacle == Obstacle::not_regular) {
    raise(PyExc_OSError, fmt::format("Failed to create file {}: the name of its temporary file, {}, is taken by "
                                     "something other than a regular file",
                                     path, failure.temporary));
  }
  const char* message = "Failed to create file {}: {}";
  if (failure.stage == reports::ReportFileError::Stage::write) message = "Failed to write to file {}: {}";
  if (failure.stage == reports::ReportFileError::Stage::flush) message = "Failed to flush data to file {}: {}";
  raise(PyExc_OSError, fmt::format(fmt::runtime(message), path, std::strerror(failure.error)));
}

// ---- arguments

// A flag: absent gives `fallback`; a bool its value; anything else (None included) a TypeError.
bool flag_argument(const char* name, PyObject* value, bool fallback) {
  if (value == nullptr) return fallback;
  if (value == Py_None) {
    return convert_argument(name, [&]() -> bool { raise_not_an_instance(value, "bool"); });
  }
  return *optional_bool_argument(name, value);
}

// None or absent -> nullopt; otherwise float(): its __float__, or __index__ for integers.
std::optional<double> optional_number_argument(const char* name, PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  return convert_argument(name, [&]() -> double {
    const double number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) throw PythonErrorSet{};
    return number;
  });
}

// None or absent -> nullopt; a sequence of str (a str itself refused) -> its texts in order.
std::optional<std::vector<std::string>> optional_texts_argument(const char* name, PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  return convert_argument(name, [&] {
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
      raise(PyExc_TypeError, fmt::format("'{}' object is not a sequence of str", type_qualified_name(value)));
    }
    const Py_ssize_t size = PySequence_Size(value);
    if (size < 0) throw PythonErrorSet{};
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      const PyRef item = PyRef::steal_checked(PySequence_GetItem(value, i));
      if (!PyUnicode_Check(item.get())) raise_not_an_instance(item.get(), "str");
      texts.emplace_back(str_utf8(item.get()));
    }
    return texts;
  });
}

// The width of the text table: an integer through __index__ (else a TypeError naming width), then
// an unsigned 64-bit value (else the interpreter's OverflowError, unnamed).
std::uint64_t width_argument(PyObject* value) {
  const PyRef index = convert_argument("width", [&] { return PyRef::steal_checked(PyNumber_Index(value)); });
  const unsigned long long width = PyLong_AsUnsignedLongLong(index.get());
  if (width == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonErrorSet{};
  return width;
}

// The Markdown columns named by the caller: all four when none are given.
reports::MarkdownColumns validate_markdown_columns(const std::optional<std::vector<std::string>>& names) {
  if (!names) return reports::MarkdownColumns::all();
  if (names->empty()) {
    raise(PyExc_ValueError, fmt::format("columns must not be empty. Valid columns: {}", kColumnList));
  }
  constexpr reports::MarkdownColumn kColumns[] = {reports::MarkdownColumn::parameters,
                                                  reports::MarkdownColumn::keywords, reports::MarkdownColumn::responses,
                                                  reports::MarkdownColumn::examples};
  reports::MarkdownColumns columns;
  for (const std::string& name : *names) {
    bool known = false;
    for (const reports::MarkdownColumn column : kColumns) {
      if (equals_ignoring_ascii_case(name, reports::markdown_column_name(column))) {
        columns.insert(column);
        known = true;
        break;
      }
    }
    if (!known) raise(PyExc_ValueError, fmt::format("unknown column: {}. Valid columns: {}", name, kColumnList));
  }
  return columns;
}

// Whether the text report lists the parameters never sent: only the item "parameter" is known.
bool validate_report_items(const std::optional<std::vector<std::string>>& items) {
  if (!items || items->empty()) return false;
  for (const std::string& item : *items) {
    if (!equals_ignoring_ascii_case(item, kReportItem)) {
      raise(PyExc_ValueError, fmt::format("Invalid report item: {}. Possible values: {}", item, kReportItem));
    }
  }
  return true;
}

// The Markdown arguments in signature order (report_url, weak_threshold, is_pull_request, sub_text,
// columns), then the columns validated.
reports::MarkdownReportOptions markdown_options(PyObject** values) {
  reports::MarkdownReportOptions options;
  options.report_url = optional_text_argument("report_url", values[0]);
  options.weak_threshold = optional_number_argument("weak_threshold", values[1]).value_or(1.0);
  options.is_pull_request = flag_argument("is_pull_request", values[2], false);
  options.sub_text = optional_text_argument("sub_text", values[3]);
  const std::optional<std::vector<std::string>> columns = optional_texts_argument("columns", values[4]);
  options.columns = validate_markdown_columns(columns);
  return options;
}

// The report format of generate_report and save_report: "html" when absent; None and non-str values
// are refused.
std::string format_argument(PyObject* value) {
  if (value == nullptr) return "html";
  return text_argument("format", value);
}

reports::HtmlReportOptions html_options(const std::optional<std::string>& title) {
  return reports::HtmlReportOptions{title ? *title : std::string(reports::kDefaultHtmlReportTitle)};
}

// A report text in one of the formats of generate_report and save_report, and the file it is saved
// to by default.
struct RenderedReport {
  std::string content;
  std::string_view default_file;
};

// Reads the map's state, then renders; an unknown format is refused only now, exactly as the caller
// wrote it.
RenderedReport render_report(CoverageMapObject& map, const std::string& format,
                             const std::optional<std::string>& title) {
  const openapi::ApiSpec moment = read_moment(map);
  if (format == "html") return {reports::render_html_report(moment, html_options(title)), kDefaultHtmlFile};
  if (format == "json") return {reports::render_json_report(moment), kDefaultJsonFile};
  if (format == "markdown") {
    return {reports::render_markdown_report(moment.paths(), reports::MarkdownReportOptions{}), kDefaultMarkdownFile};
  }
  raise(PyExc_ValueError, fmt::format("Invalid format: '{}'. Supported formats: html, json, markdown", format));
}

PyRef generate_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const auto [format, title] = read_marked(map.borrow, [&] {
    std::string format = format_argument(values[0]);
    return std::pair{std::move(format), optional_text_argument("title", values[1])};
  });
  return str_object(render_report(map, format, title).content);
}

PyRef save_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const auto [output_file, format, title] = read_marked(map.borrow, [&] {
    std::optional<std::string> output_file = optional_file_name_argument("output_file", values[0]);
    std::string format = format_argument(values[1]);
    return std::tuple{std::move(output_file), std::move(format), optional_text_argument("title", values[2])};
  });
  const RenderedReport report = render_report(map, format, title);
  write_report_file(output_file ? *output_file : std::string(report.default_file), report.content);
  return PyRef::borrow(Py_None);
}

PyRef generate_html_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const std::optional<std::string> title =
      read_marked(map.borrow, [&] { return optional_text_argument("title", values[0]); });
  return str_object(reports::render_html_report(read_moment(map), html_options(title)));
}

PyRef save_html_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const auto [output_file, title] = read_marked(map.borrow, [&] {
    std::optional<std::string> output_file = optional_file_name_argument("output_file", values[0]);
    return std::pair{std::move(output_file), optional_text_argument("title", values[1])};
  });
  const std::string content = reports::render_html_report(read_moment(map), html_options(title));
  write_report_file(output_file ? *output_file : std::string(kDefaultHtmlFile), content);
  return PyRef::borrow(Py_None);
}

PyRef build_json_report(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  const openapi::ApiSpec moment = read_moment(map);
  const reports::CoverageReport report = reports::build_json_report(moment);
  return coverage_report_to_python(report);
}

PyRef operation_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const auto [method_text, path] = read_marked(map.borrow, [&] {
    std::string method_text = text_argument("method", values[0]);
    return std::pair{std::move(method_text), text_argument("path", values[1])};
  });
  const openapi::ApiSpec spec = read_moment(map);
  const std::optional<std::size_t> position = spec.find_path(path);
  if (!position) return PyRef::borrow(Py_None);
  const std::optional<http::Method> method = http::parse_method_name(method_text);
  if (!method) return PyRef::borrow(Py_None);
  const openapi::PathEntry& entry = spec.paths()[*position];
  const openapi::Operation* operation = entry.item.get(*method);
  if (operation == nullptr) return PyRef::borrow(Py_None);
  // The caller's spelling of the method is kept: "get" stays "get".
  const reports::OperationReport report = reports::build_operation_report(
      method_text, entry.key, *operation, reports::unroutable_reason_of(spec, entry.key));
  return operation_report_to_python(report);
}

PyRef operation_reports(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  const openapi::ApiSpec spec = read_moment(map);
  std::vector<reports::OperationReport> reports;
  reports.reserve(spec.operation_count());
  reports::OperationReports walk(spec);
  while (std::optional<reports::OperationReport> next = walk.next()) reports.push_back(std::move(*next));
  return operation_reports_to_python(reports);
}

PyRef generate_json_report(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  return str_object(reports::render_json_report(read_moment(map)));
}

PyRef save_json_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const std::optional<std::string> output_file =
      read_marked(map.borrow, [&] { return optional_file_name_argument("output_file", values[0]); });
  const std::string content = reports::render_json_report(read_moment(map));
  write_report_file(output_file ? *output_file : std::string(kDefaultJsonFile), content);
  return PyRef::borrow(Py_None);
}

PyRef generate_markdown_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const reports::MarkdownReportOptions options = read_marked(map.borrow, [&] { return markdown_options(values); });
  return str_object(reports::render_markdown_report(read_moment(map).paths(), options));
}

PyRef save_markdown_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const auto [output_file, options] = read_marked(map.borrow, [&] {
    std::optional<std::string> output_file = optional_file_name_argument("output_file", values[0]);
    return std::pair{std::move(output_file), markdown_options(values + 1)};
  });
  const std::string content = reports::render_markdown_report(read_moment(map).paths(), options);
  write_report_file(output_file ? *output_file : std::string(kDefaultMarkdownFile), content);
  return PyRef::borrow(Py_None);
}

PyRef generate_text_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  const reports::TextReportOptions options = read_marked(map.borrow, [&] {
    reports::TextReportOptions read;
    read.width = width_argument(values[0]);
    read.colored = flag_argument("colored", values[1], true);
    read.skip_covered = flag_argument("skip_covered", values[2], false);
    read.skip_empty = flag_argument("skip_empty", values[3], false);
    const std::optional<std::vector<std::string>> items = optional_texts_argument("show_missing", values[4]);
    read.show_missing = validate_report_items(items);
    return read;
  });
  return str_object(reports::render_text_report(read_moment(map), options));
}

}  // namespace

PyObject* coverage_map_generate_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kGenerateReport, &generate_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_save_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kSaveReport, &save_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_generate_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames) {
  return fast_call_entry<kGenerateHtmlReport, &generate_html_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_save_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kSaveHtmlReport, &save_html_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_generate_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                PyObject* kwnames) {
  return fast_call_entry<kGenerateMarkdownReport, &generate_markdown_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_save_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames) {
  return fast_call_entry<kSaveMarkdownReport, &save_markdown_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_generate_text_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames) {
  return fast_call_entry<kGenerateTextReport, &generate_text_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_build_json_report(PyObject* self, PyObject* unused) {
  return no_args_entry<&build_json_report>(self, unused);
}
PyObject* coverage_map_operation_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kOperationReport, &operation_report>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_operation_reports(PyObject* self, PyObject* unused) {
  return no_args_entry<&operation_reports>(self, unused);
}
PyObject* coverage_map_generate_json_report(PyObject* self, PyObject* unused) {
  return no_args_entry<&generate_json_report>(self, unused);
}
PyObject* coverage_map_save_json_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kSaveJsonReport, &save_json_report>(self, args, nargsf, kwnames);
}

}  // namespace lumivore::bindings
