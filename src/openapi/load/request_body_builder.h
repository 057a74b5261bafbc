// Request bodies (OpenAPI 3.0 and 3.1): one body model per media type of a "requestBody".
//
// Each member of "content" in key order whose value is an object with a "schema" becomes an
// OpenApi3Body: the schema hydrated, its XML hints taken (for application/xml and text/xml keys, the
// bodies recording decodes as XML), compiled on the request side, and a keyword
// map marked by the content key as written (byte comparisons, parameters are part of the key):
//   a plain-text key (is_text_media_type)  the string marks on the root
//   exactly "application/x-www-form-urlencoded"     form_property_encodings
//   "multipart/..."                                  the binary marks, then form_property_encodings
//   any other key                                    the binary marks
// and, in every case after those, mark_string_types_everywhere (property names are strings); then the
// walk, propagate_valid_only and the refused patterns. The property hints come from
// form_property_styles with the member's "encoding" object, for every key.
//
// Keys are neither parsed nor compared for duplicates: "Application/JSON" and "application/json"
// give two models, and a key application/x-www-form-urlencoded; charset=utf-8 falls into the last
// row. A model goes into the operation's list like any parameter (the same key replaces its earlier
// model in place), so body models follow the other parameters. A schema that cannot be hydrated or
// compiled leaves its media type out, with its LoadError appended to `failures`; "description" and
// "required" are not read.
#pragma once

#include <vector>

#include "core/json_value.h"
#include "openapi/model/load_error.h"
#include "openapi/model/operation.h"
#include "openapi/load/reference_resolver.h"

namespace lumivore::openapi {

void build_request_body(ReferenceResolver& resolver, Operation& operation, const JsonValue& request_body,
                        std::vector<LoadError>& failures);

}  // namespace lumivore::openapi
