#include "url_test_data.h"

#include <boost/json/src.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testing/corpus_files.h"

namespace lumivore::url::testing {

namespace {

// The value of the "\\uXXXX" escape at `i`, or -1.
long escape_at(const std::string& text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  char* end = nullptr;
  const std::string hex = text.substr(i + 2, 4);
  const long v = std::strtol(hex.c_str(), &end, 16);
  return end == hex.c_str() + 4 ? v : -1;
}

// Boost.JSON refuses unpaired surrogate escapes, which two IdnaTestV2 entries use. A URL parser
// sees a string of scalar values, in which an unpaired surrogate has become U+FFFD, so that is
// what we give it. (An escaped backslash before "u" does not occur in these files.)
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const long v = escape_at(text, i);
    if (v >= 0xD800 && v <= 0xDBFF) {
      const long next = escape_at(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out.append("\\uFFFD");
        i += 6;
      }
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      out.append("\\uFFFD");
      i += 6;
    } else if (v >= 0) {
      out.append(text, i, 6);
      i += 6;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

boost::json::value read_json(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << file.rdbuf();
  return boost::json::parse(replace_lone_surrogates(text.str()));
}

std::string text_member(const boost::json::object& entry, const char* key) {
  const auto* v = entry.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::string wpt_path(const std::string& file) { return (corpus::kWptUrl / file).string(); }

std::string own_path(const std::string& file) { return std::string(LUMIVORE_URL_TEST_DIR) + "/" + file; }

std::vector<UrlCase> load_url_cases(const std::string& path) {
  std::vector<UrlCase> cases;
  const boost::json::value document = read_json(path);
  for (const auto& item : document.as_array()) {
    if (!item.is_object()) continue;  // comment strings
    const auto& entry = item.as_object();
    UrlCase c;
    c.input = text_member(entry, "input");
    if (const auto* base = entry.if_contains("base"); base != nullptr && base->is_string()) {
      c.base = std::string(base->as_string());
    }
    if (const auto* failure = entry.if_contains("failure"); failure != nullptr && failure->is_bool()) {
      c.failure = failure->as_bool();
    }
    if (const auto* error = entry.if_contains("error"); error != nullptr && error->is_string()) {
      c.error = std::string(error->as_string());
    }
    c.href = text_member(entry, "href");
    c.protocol = text_member(entry, "protocol");
    c.username = text_member(entry, "username");
    c.password = text_member(entry, "password");
    c.host = text_member(entry, "host");
    c.hostname = text_member(entry, "hostname");
    c.port = text_member(entry, "port");
    c.pathname = text_member(entry, "pathname");
    c.search = text_member(entry, "search");
    c.hash = text_member(entry, "hash");
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<HostCase> load_host_cases(const std::string& path) {
  std::vector<HostCase> cases;
  const boost::json::value document = read_json(path);
  for (const auto& item : document.as_array()) {
    if (!item.is_object()) continue;
    const auto& entry = item.as_object();
    HostCase c;
    c.input = text_member(entry, "input");
    if (const auto* output = entry.if_contains("output"); output != nullptr && output->is_string()) {
      c.output = std::string(output->as_string());
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace lumivore::url::testing
