// CoverageMap's report methods: report texts, report files and report values as Python data.
//
// Every method runs the same steps: take the map exclusively, convert the arguments in signature
// order, validate fixed vocabularies, record the pending interactions, choose the renderer (so an
// unknown format is refused only after recording), render the whole report in memory, then return it,
// write it, or convert it. Nothing touches the file system before the report is complete.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "bindings/coverage_map.h"
#include "bindings/method_entry.h"
#include "bindings/python_values.h"
#include "bindings/report_values.h"
#include "http/method.h"
#include "openapi/reports/json_report.h"
#include "openapi/reports/operation_report.h"

namespace lumivore::bindings {
namespace {

constexpr std::string_view kDefaultJsonFile = "coverage.json";

constexpr Parameter kOperationReportParameters[] = {
    {"method", ParameterKind::positional_or_keyword, true},
    {"path", ParameterKind::positional_or_keyword, true},
};
constexpr Signature kOperationReport{"operation_report", kOperationReportParameters};

constexpr Parameter kSaveJsonReportParameters[] = {
    {"output_file", ParameterKind::keyword_only, false},
};
constexpr Signature kSaveJsonReport{"save_json_report", kSaveJsonReportParameters};

// The writes of one report file, through one buffer of this size: content at least this long goes
// to the file at once, shorter content only when the buffer is flushed (hence the two messages).
constexpr std::size_t kWriteBufferSize = 8192;

std::string os_error_text(int error) { return std::strerror(error); }

// Writes all of `data`, retrying interrupted writes. Returns 0, or the errno of the failure (EIO for
// a write that accepted no bytes).
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Creates or truncates the file at `path` (relative to the current directory) and writes `content`
// whole. A failure raises OSError; after creation the file keeps whatever part of the content
// reached it.
void write_report_file(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) raise(PyExc_OSError, fmt::format("Failed to create file {}: {}", path, os_error_text(errno)));
  const char* failure = "Failed to flush data to file {}: {}";
  if (content.size() >= kWriteBufferSize) failure = "Failed to write to file {}: {}";
  const int error = write_all(fd, content);
  ::close(fd);  // an error on closing is not reported
  if (error != 0) raise(PyExc_OSError, fmt::format(fmt::runtime(failure), path, os_error_text(error)));
}

openapi::ApiCoverage& recorded_coverage(CoverageMapObject& map) {
  map.fields.coverage.process_pending_interactions();
  return map.fields.coverage;
}

PyObject* as_str(const std::string& text) {
  return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyRef build_json_report(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  ExclusiveCall call(map.borrow);
  const openapi::CoverageReport report = openapi::build_json_report(recorded_coverage(map).spec());
  return coverage_report_to_python(report);
}

PyRef operation_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  ExclusiveCall call(map.borrow);
  const std::string method_text = text_argument("method", values[0]);
  const std::string path = text_argument("path", values[1]);
  const openapi::ApiSpec& spec = recorded_coverage(map).spec();
  const std::optional<std::size_t> position = spec.find_path(path);
  if (!position) return PyRef::borrow(Py_None);
  const std::optional<http::Method> method = http::parse_method_name(method_text);
  if (!method) return PyRef::borrow(Py_None);
  const openapi::PathEntry& entry = spec.paths()[*position];
  const openapi::Operation* operation = entry.item.get(*method);
  if (operation == nullptr) return PyRef::borrow(Py_None);
  // The caller's spelling of the method is kept: "get" stays "get".
  const openapi::OperationReport report = openapi::build_operation_report(
      method_text, entry.key, *operation, openapi::unroutable_reason_of(spec, entry.key));
  return operation_report_to_python(report);
}

PyRef operation_reports(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  ExclusiveCall call(map.borrow);
  const openapi::ApiSpec& spec = recorded_coverage(map).spec();
  std::vector<openapi::OperationReport> reports;
  reports.reserve(spec.operation_count());
  openapi::OperationReports walk(spec);
  while (std::optional<openapi::OperationReport> next = walk.next()) reports.push_back(std::move(*next));
  return operation_reports_to_python(reports);
}

PyRef generate_json_report(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  ExclusiveCall call(map.borrow);
  return PyRef::steal(as_str(openapi::render_json_report(recorded_coverage(map).spec())));
}

PyRef save_json_report(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  ExclusiveCall call(map.borrow);
  const std::optional<std::string> output_file = optional_text_argument("output_file", values[0]);
  const std::string content = openapi::render_json_report(recorded_coverage(map).spec());
  write_report_file(output_file ? *output_file : std::string(kDefaultJsonFile), content);
  return PyRef::borrow(Py_None);
}

}  // namespace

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
