// Declared responses of an operation, and the statuses recording found undeclared.
//
// An operation keeps its declared responses most fixed status positions first, one default response
// (status "XXX": the document's "default", or a synthesised one described "Default"), and the list of
// UnexpectedResponse that recording appends to. Only recording changes the counters; the lists and
// their order are fixed once the document has loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/media_type.h"
#include "openapi/model/schema_model.h"
#include "openapi/model/status_pattern.h"
#include "xml/xml_hints.h"

namespace lumivore::openapi {

// A response body for one media type (response_builder.h): the schema model, the parsed content key,
// whose essence identifies the model within its response, and the XML hints of the schema (collected
// only for application/xml and text/xml).
struct MediaTypeModel : SchemaModel {
  http::MediaType media_type;
  xml::XmlHints xml_hints;
};

struct Response {
  std::string description;
  std::vector<MediaTypeModel> content;  // most specific media type first, then key order
  StatusPattern status = StatusPattern::any();
  // The counters in a cache line apart from what planning reads (see SchemaModel).
  alignas(64) double first_seen = 0;  // seconds since 1970 of the first counted interaction
  std::uint32_t hits = 0;
  float elapsed_total = 0;  // summed elapsed seconds of the counted interactions
};

// A status that matched no declared response and no declared default.
struct UnexpectedResponse {
  std::uint16_t status = 0;
  double first_seen = 0;
  std::uint32_t hits = 1;
  float elapsed_total = 0;
};

// Sorts declared responses by the number of fixed status positions, most first; responses of equal
// rank keep their order (the key order of the document: "20X" before "2X0").
void sort_response_patterns(std::vector<Response>& responses);

}  // namespace lumivore::openapi
