// LoadError: the failure value of every loading step.
//
// Reference resolution, parameter and response reading, bundling and schema compiling each return a
// LoadError when one definition cannot be read. The caller leaves that definition out and goes on:
// loading as a whole never fails, and no list of these errors is kept past the step that made it.
// The code of a variant is its position (0 to 10).
//
// LoadResult<T> is the "value or LoadError" return type of those steps.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/result.h"
#include "core/json_type_set.h"
#include "jsonschema/validator.h"
#include "openapi/model/hydration_error.h"

namespace lumivore::openapi {

enum class LoadErrorCode : std::uint8_t {
  missing_key = 0,
  wrong_type = 1,
  bad_value = 2,
  pointer_not_found = 3,
  reference_not_string = 4,
  unsupported_reference = 5,
  referenced_file = 6,
  status_length = 7,
  status_character = 8,
  schema = 9,
  hydration = 10,
};

struct LoadError {
  // A required member ("name", "in", "schema") is missing.
  struct MissingKey {
    std::string key;
  };
  // A member has another JSON type than the one expected (one type bit).
  struct WrongType {
    std::string key;
    JsonTypeSet expected{JsonTypeSet::kObject};
  };
  // A member's text is none of its allowed values.
  struct BadValue {
    std::string value;
    std::string key;
  };
  // A JSON pointer (without its "#") names nothing.
  struct PointerNotFound {
    std::string pointer;
  };
  // A "$ref" whose value is not a string; the value written as compact JSON.
  struct ReferenceNotString {
    std::string value;
  };
  // A "$ref" text that is empty, has no "#", or is an http(s) URL.
  struct UnsupportedReference {
    std::string reference;
  };
  // A referenced file that cannot be opened ("Can't open file") or read as JSON ("Invalid JSON in
  // referenced file"); `pointer` is the reference's part after "#".
  struct ReferencedFile {
    std::string pointer;
    std::string path;
    std::string message;
  };
  // A response key that is not three bytes long.
  struct StatusLength {};
  // A response key character that is neither a digit nor "X".
  struct StatusCharacter {
    char character = 0;
  };
  // The schema validator refused to compile a schema (the failure of its last attempt).
  struct Schema {
    jsonschema::CompileError error;
  };
  struct Hydration {
    HydrationError error;
  };

  std::variant<MissingKey, WrongType, BadValue, PointerNotFound, ReferenceNotString, UnsupportedReference,
               ReferencedFile, StatusLength, StatusCharacter, Schema, Hydration>
      detail;

  LoadErrorCode code() const noexcept { return static_cast<LoadErrorCode>(detail.index()); }
};

// The outcome of one loading step: a value, or the LoadError that left it out.
template <typename T>
using LoadResult = Result<T, LoadError>;

}  // namespace lumivore::openapi
