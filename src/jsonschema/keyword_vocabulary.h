// The schema keywords the keyword-coverage code acts on, as one small enumeration.
//
// The builder and the analysis look at every member of every schema object; naming the member once
// (a switch on length and bytes) and then dispatching on the enumeration keeps that cheap, instead of
// comparing each key against every keyword text or searching the object once per keyword.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumivore::jsonschema {

enum class SchemaKeyword : std::uint8_t {
  other,
  ref,
  type,
  enum_,
  required,
  additional_properties,
  unevaluated_properties,
  additional_items,
  unevaluated_items,
  properties,
  pattern_properties,
  all_of,
  any_of,
  one_of,
  items,
  prefix_items,
  dependencies,
  dependent_required,
  dependent_schemas,
  not_,
  if_,
  then_,
  else_,
  contains,
  property_names,
  pattern,
  format,
  min_length,
  min_items,
  min_properties,
  unique_items,
  exclusive_maximum,
  exclusive_minimum,
  nullable,
  x_nullable,
  example,
  default_,
  max_length,
  max_items,
  max_properties,
  maximum,
  minimum,
  multiple_of,
  const_,
  min_contains,
  max_contains,
  content_encoding,
  content_media_type,
  dynamic_ref,
  recursive_ref,
};

constexpr SchemaKeyword classify_schema_keyword(std::string_view k) noexcept {
  using K = SchemaKeyword;
  switch (k.size()) {
    case 2:
      if (k == "if") return K::if_;
      break;
    case 3:
      if (k == "not") return K::not_;
      break;
    case 4:
      if (k == "$ref") return K::ref;
      if (k == "type") return K::type;
      if (k == "enum") return K::enum_;
      if (k == "then") return K::then_;
      if (k == "else") return K::else_;
      break;
    case 5:
      if (k == "allOf") return K::all_of;
      if (k == "anyOf") return K::any_of;
      if (k == "oneOf") return K::one_of;
      if (k == "items") return K::items;
      if (k == "const") return K::const_;
      break;
    case 6:
      if (k == "format") return K::format;
      break;
    case 7:
      if (k == "pattern") return K::pattern;
      if (k == "example") return K::example;
      if (k == "default") return K::default_;
      if (k == "maximum") return K::maximum;
      if (k == "minimum") return K::minimum;
      break;
    case 8:
      if (k == "required") return K::required;
      if (k == "contains") return K::contains;
      if (k == "nullable") return K::nullable;
      if (k == "minItems") return K::min_items;
      if (k == "maxItems") return K::max_items;
      break;
    case 9:
      if (k == "minLength") return K::min_length;
      if (k == "maxLength") return K::max_length;
      break;
    case 10:
      if (k == "properties") return K::properties;
      if (k == "x-nullable") return K::x_nullable;
      if (k == "multipleOf") return K::multiple_of;
      break;
    case 11:
      if (k == "uniqueItems") return K::unique_items;
      if (k == "prefixItems") return K::prefix_items;
      if (k == "minContains") return K::min_contains;
      if (k == "maxContains") return K::max_contains;
      if (k == "$dynamicRef") return K::dynamic_ref;
      break;
    case 12:
      if (k == "dependencies") return K::dependencies;
      break;
    case 13:
      if (k == "propertyNames") return K::property_names;
      if (k == "minProperties") return K::min_properties;
      if (k == "maxProperties") return K::max_properties;
      if (k == "$recursiveRef") return K::recursive_ref;
      break;
    case 15:
      if (k == "additionalItems") return K::additional_items;
      if (k == "contentEncoding") return K::content_encoding;
      break;
    case 16:
      if (k == "unevaluatedItems") return K::unevaluated_items;
      if (k == "exclusiveMaximum") return K::exclusive_maximum;
      if (k == "exclusiveMinimum") return K::exclusive_minimum;
      if (k == "dependentSchemas") return K::dependent_schemas;
      if (k == "contentMediaType") return K::content_media_type;
      break;
    case 17:
      if (k == "patternProperties") return K::pattern_properties;
      if (k == "dependentRequired") return K::dependent_required;
      break;
    case 20:
      if (k == "additionalProperties") return K::additional_properties;
      break;
    case 21:
      if (k == "unevaluatedProperties") return K::unevaluated_properties;
      break;
    default:
      break;
  }
  return K::other;
}

}  // namespace lumivore::jsonschema
