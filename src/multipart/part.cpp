/*
 * Keeps a part's header fields in the inline array or, past kInlineFields, in the vector.
 */
#include "multipart/part.h"

#include <algorithm>

#include "core/utf8.h"

namespace lumivore::multipart {

void HeaderList::assign(std::span<const HeaderField> fields) {
  if (fields.size() <= kInlineFields) {
    // fields() reads the inline array only while spill_ is empty, so the vector must be cleared
    // here.
    spill_.clear();
    std::copy(fields.begin(), fields.end(), inline_.begin());
    inline_size_ = fields.size();
  } else {
    spill_.assign(fields.begin(), fields.end());
    inline_size_ = 0;
  }
}

}  // namespace lumivore::multipart
