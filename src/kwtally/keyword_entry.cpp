/*
 * Maps each UnsupportedReason to the text reports print for it.
 */
#include "kwtally/keyword_entry.h"

namespace lumivore::kwtally {

std::string_view unsupported_reason_text(UnsupportedReason reason) noexcept {
  switch (reason) {
    case UnsupportedReason::invalid_pattern:
      return "invalid_pattern";
    case UnsupportedReason::untraceable_media_type:
      return "untraceable_media_type";
  }
  // Reached only by a byte outside both enumerators, such as UnsupportedReason(7), which then
  // prints as invalid_pattern.
  return "invalid_pattern";
}

}  // namespace lumivore::kwtally
