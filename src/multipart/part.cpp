#include "multipart/part.h"

#include <algorithm>

#include "url/utf8_repair.h"

namespace lumivore::multipart {

void HeaderList::assign(std::span<const HeaderField> fields) {
  if (fields.size() <= kInlineFields) {
    spill_.clear();
    std::copy(fields.begin(), fields.end(), inline_.begin());
    inline_size_ = fields.size();
  } else {
    spill_.assign(fields.begin(), fields.end());
    inline_size_ = 0;
  }
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const url::Utf8Step step = url::utf8_step(p + i, bytes.size() - i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

RepairedText::RepairedText(std::string_view bytes) : borrowed_(bytes) {
  if (is_valid_utf8(bytes)) return;
  url::append_utf8_lossy(owned_, bytes);
  repaired_ = true;
}

}  // namespace lumivore::multipart
