// XmlHints: what the XML-to-JSON conversion needs to know of a body schema, by place.
//
// An XML body has no JSON types and no arrays: every value is text and a list is a run of repeated
// elements. For each place of the schema, named by a path the converter can rebuild from element
// names alone, a hint keeps the JSON types the schema admits there and the OpenAPI "xml" settings
// found there (name, attribute, wrapped; "prefix" and "namespace" are not kept).
//
// Paths: "" is the schema itself; property N of the schema at P is N (P empty) or P "/" N, names
// used as written (not escaped, so "[]" or "*" as a property name shares its path); "items" is
// "[]" or P "/[]"; an object "additionalProperties" is "*" or P "/*"; a "$ref" target stands at the
// path of the reference. Element I of "allOf", "anyOf" or "oneOf" stands at K "/" I (or P "/" K "/"
// I), where K is the keyword; what is found inside such a branch is also put at the path the
// converter forms, the parent's path plus the names (not the keyword and index), unless a hint is
// already there, so that properties declared in composed schemas are found. A node without "type"
// of its own takes the union of its branches' types, keyword by keyword in the order "allOf",
// "anyOf", "oneOf", until one gives types. Nothing else is entered ("not", "if", "prefixItems",
// "patternProperties", "$defs" and the like).
//
// "$ref": a text beginning with "#" is looked up, after that "#", as a JSON pointer in the schema's
// root (no percent-decoding) and walked at the same path; any other text ends the walk of that node,
// whose other members are not read. A reference met again on its own chain is not followed, so
// recursive schemas end after walking the target once more.
//
// Work is capped per schema (kMaxXmlHintSteps nodes, kMaxXmlHintDepth nesting): a schema whose
// references form a wide DAG would otherwise be walked once per path. Past the cap the walk stops and
// the places not reached have no hint (the converter then reads their text without types).
//
// Built once per body model at load (only for models that can reach the XML decoder, see
// reaches_xml_decoder), from the hydrated schema before its "xml" members are removed, into the
// xml::XmlHints that the conversion reads; read-only afterwards. Copies share the map.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/json_value.h"
#include "http/media_type.h"
#include "xml/xml_hints.h"

namespace lumivore::openapi {

inline constexpr std::size_t kMaxXmlHintSteps = 20000;
inline constexpr std::size_t kMaxXmlHintDepth = 256;

// The hint record and the map the XML conversion reads (xml/xml_hints.h).
using XmlHint = xml::XmlHint;
using XmlHints = xml::XmlHints;

// The hints of `schema` (also the root its references are resolved in). A schema that is not an
// object gives none.
XmlHints collect_xml_hints(const JsonValue& schema);

// Whether a body declared under `media_type` (a content key, or a Swagger 2.0 "consumes" entry, as
// written) is decoded as XML when recorded: it parses as a media type whose subtype is "xml" and type
// "application" or "text", parameters allowed.
bool reaches_xml_decoder(std::string_view media_type);
bool reaches_xml_decoder(const http::MediaType& media_type) noexcept;

}  // namespace lumivore::openapi
