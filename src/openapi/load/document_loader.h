// load_api_document: one parsed OpenAPI document into an ApiSpec.
//
// Swagger 2.0, OpenAPI 3.0 and 3.1 documents, given as a JsonValue with the caller's base path and
// the document's location. Loading never fails once the document has parsed: a definition that
// cannot be read is left out and loading goes on, and templates the router refuses end in the route
// table's conflict and unroutable maps (still with their path-table entries and operations).
//
// Decided here:
// - Without an object "paths" the model is empty and nothing else of the document is read.
// - Base path: the caller's when given (even empty); else for "swagger": "2.0" the string
//   "basePath"; else the first server's url with its variables' defaults filled in
//   (format_named): "//host/x" gives "/x", "/x" itself, an absolute http(s) URL its parsed path,
//   anything else its text from the first "/". A url that cannot be expanded, or any missing piece,
//   gives no base path.
// - Dialect: any "swagger" member makes Swagger 2.0; an "openapi" string starting "3.1" makes
//   OpenAPI 3.1; everything else is OpenAPI 3.0.
// - Paths are visited in byte order of their keys. A path item that is not an object is skipped; a
//   "$ref" member is followed (switching the base directory for file references while the item is
//   built) and the target's members are built first, so the item's own members override them.
// - Shadow pass: an operation of a template refused as conflicting is marked shadowed by the
//   registered template when that template has the same method; an operation of a template refused
//   as unroutable is marked shadowed by the template that takes a request of its method for a path
//   of its form (ApiSpec::route_request), when that is another template.
//
// The document is borrowed; the result owns copies of what it keeps. Referenced files are read once
// per call and released with it; so are remote documents that schemas reference (fetched through
// make_load_retriever), each tried once, all within `network` (a budget of
// NetworkBudget::kMaxLoadNetworkTime of its own when none is given).
#pragma once

#include <optional>
#include <string_view>

#include "core/json_value.h"
#include "http/network_budget.h"
#include "openapi/model/api_spec.h"
#include "openapi/model/schema_dialect.h"

namespace lumivore::openapi {

ApiSpec load_api_document(const JsonValue& document, std::optional<std::string_view> base_path,
                          std::optional<std::string_view> location, http::NetworkBudget* network = nullptr);

// The dialect of `document` by the rule above.
SchemaDialect document_dialect(const JsonValue& document);

// The base path that `document` itself declares ("basePath" or the first server's url), before
// trailing "/" are removed; nullopt when it declares none.
std::optional<std::string> document_base_path(const JsonValue& document);

}  // namespace lumivore::openapi
