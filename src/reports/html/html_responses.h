// The end of an HTML operation entry's detail: responses, undocumented statuses and examples.
//
// With traffic an entry shows every declared response and the default one with hits and average
// time, then the statuses the document does not declare, then the examples of the operation's
// request schemas with whether each value was sent. Without traffic it shows the expected
// responses only. Every text from the document or the traffic is escaped.
//
// Rows carry "op-resp-row " + the status class ("info", "success", "redirect", "client", "server",
// "default" by the status text's first character) and " never" for a declared response never hit;
// the default response never gets "never". Averages are summed elapsed seconds / hits * 1000 in
// 32-bit floating point, written without decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "openapi/model/operation.h"

namespace lumivore::reports {

// One example or default value of an operation's request schemas.
struct ExampleEntry {
  std::string label;   // "Path", "Query", "Header", "Cookie", "Form Data" or "Body: " + media type
  std::string source;  // the parameter's name, or where in a request body the value sits
  JsonValue value;
  bool used = false;  // the example keyword's valid counter is above 0
};

// "default" for "default" in any letter case (after trimming white space), an empty text or a first
// character other than "1" to "5"; else "info", "success", "redirect", "client" or "server".
std::string_view status_class(std::string_view status) noexcept;

// The reason phrase of a common status code, "" for any other.
std::string_view reason_phrase(std::uint16_t code) noexcept;

// The source of a request-body example at keyword-map pointer `pointer`: "example" for the body's
// own value, the name of an "examples" entry, the property path ("address.city.example",
// "Pet.properties.name.example") for values inside the schema.
std::string body_example_source(std::string_view pointer);

// The example of `parameter` at keyword-map `pointer`. Stops with "Should be present" when the
// pointer names nothing in the parameter's schema (a keyword map always matches its schema).
ExampleEntry collect_example(const openapi::Parameter& parameter, std::string_view pointer,
                             const kwtally::KeywordEntry& entry);

// Operation with traffic: the received responses (always written), then the undocumented statuses
// (when there are any), then the examples (when `examples` is not empty; sorted here by label,
// stably).
void render_traffic_responses(const openapi::Operation& operation, std::vector<ExampleEntry> examples,
                              std::string& out);

// Operation without traffic: the expected responses, when it declares any (the default included).
void render_expected_responses(const openapi::Operation& operation, std::string& out);

}  // namespace lumivore::reports
