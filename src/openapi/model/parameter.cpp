/*
 * Maps each Parameter variant to its location, name and schema model by index: 0
 * OpenApi3Parameter, 1 OpenApi3Body, 2 Swagger2Parameter, 3 Swagger2Body.
 */
#include "openapi/model/parameter.h"

namespace lumivore::openapi {

std::string_view parameter_location_text(ParameterLocation location) noexcept {
  switch (location) {
    case ParameterLocation::path:
      return "path";
    case ParameterLocation::query:
      return "query";
    case ParameterLocation::header:
      return "header";
    case ParameterLocation::cookie:
      return "cookie";
    case ParameterLocation::body:
      return "body";
    case ParameterLocation::form_data:
      return "form_data";
  }
  // Reached only by a value outside the six enumerators, which reads as "path".
  return "path";
}

ParameterLocation Parameter::location() const noexcept {
  switch (form.index()) {
    case 0:
      return std::get<0>(form).location;
    case 2:
      return std::get<2>(form).location;
    // Indices 1 and 3 are the body forms, which hold no location field.
    default:
      return ParameterLocation::body;
  }
}

std::string_view Parameter::name() const noexcept {
  switch (form.index()) {
    case 0:
      return std::get<0>(form).name;
    case 1:
      return std::get<1>(form).media_type;
    case 2:
      return std::get<2>(form).name;
    // Index 3 is Swagger2Body, reported by its media type, not its name field.
    default:
      return std::get<3>(form).media_type;
  }
}

const SchemaModel& Parameter::model() const noexcept {
  // Every form derives from SchemaModel, so this returns the base of whichever form is held.
  return std::visit([](const auto& f) -> const SchemaModel& { return f; }, form);
}

SchemaModel& Parameter::model() noexcept {
  return std::visit([](auto& f) -> SchemaModel& { return f; }, form);
}

}  // namespace lumivore::openapi
