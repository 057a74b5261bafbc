// One part of a multipart/form-data body, as the multipart parser hands it out.
//
// Everything views the request body the parser was given (so the body must outlive the part), except
// the header list, which the part holds itself, and a content type that was not valid UTF-8, which is
// held repaired. Parts are cheap to move: a list of up to HeaderList::kInlineFields headers lives
// inline, only longer ones (a parser allows up to 32) allocate.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "multipart/header_block.h"

namespace lumivore::multipart {

// A part's header lines in their order, names and values viewing the body.
class HeaderList {
 public:
  // Form parts usually carry Content-Disposition and at most a Content-Type.
  static constexpr std::size_t kInlineFields = 4;

  HeaderList() = default;
  explicit HeaderList(std::span<const HeaderField> fields) { assign(fields); }

  void assign(std::span<const HeaderField> fields);

  std::span<const HeaderField> fields() const noexcept {
    if (spill_.empty()) return {inline_.data(), inline_size_};
    return spill_;
  }
  std::size_t size() const noexcept { return fields().size(); }
  bool empty() const noexcept { return size() == 0; }
  const HeaderField& operator[](std::size_t i) const noexcept { return fields()[i]; }
  auto begin() const noexcept { return fields().begin(); }
  auto end() const noexcept { return fields().end(); }

 private:
  std::array<HeaderField, kInlineFields> inline_{};
  std::size_t inline_size_ = 0;     // 0 when the fields spilled
  std::vector<HeaderField> spill_;  // the fields when there are more than kInlineFields
};

struct Part {
  HeaderList headers;
  // The value of the first header named content-type (ASCII case-insensitive); nullopt without one.
  std::optional<RepairedText> content_type;
  // The content between the blank line after the headers and the next delimiter, without the CR LF
  // that belongs to that delimiter.
  std::string_view body;
  // The "name=" and "filename=" parameters of Content-Disposition, quotes trimmed.
  std::optional<std::string_view> name;
  std::optional<std::string_view> filename;
};

}  // namespace lumivore::multipart
