#include "http/headers.h"

#include <utf8proc.h>

#include <cstring>

#include "core/ascii.h"

namespace lumivore::http {

namespace {

// Full case folding gives at most three characters per character; the buffer leaves room to spare.
constexpr int kMaxFold = 8;
// A byte that does not start a valid UTF-8 sequence is its own unit, outside the code point range.
constexpr std::int32_t kRawByte = 0x40000000;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Yields the folded units of a name one at a time: ASCII bytes lower-cased inline, other characters
// through utf8proc's full case folding, invalid bytes as kRawByte | byte.
class FoldCursor {
 public:
  explicit FoldCursor(std::string_view text) noexcept
      : data_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}

  // The next unit, or -1 at the end.
  std::int32_t next() noexcept {
    if (pending_ < count_) return fold_[pending_++];
    if (position_ >= size_) return -1;
    const unsigned char c = data_[position_];
    if (c < 0x80) {
      ++position_;
      return ascii_lower(static_cast<char>(c));
    }
    utf8proc_int32_t cp = 0;
    const auto length = utf8proc_iterate(data_ + position_, static_cast<utf8proc_ssize_t>(size_ - position_), &cp);
    if (length <= 0) {
      ++position_;
      return kRawByte | c;
    }
    position_ += static_cast<std::size_t>(length);
    int boundclass = 0;
    const auto n = utf8proc_decompose_char(cp, fold_, kMaxFold, UTF8PROC_CASEFOLD, &boundclass);
    if (n <= 0 || n > kMaxFold) return cp;  // unassigned or not folded by the tables: itself
    count_ = static_cast<int>(n);
    pending_ = 1;
    return fold_[0];
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  utf8proc_int32_t fold_[kMaxFold];
  int count_ = 0;
  int pending_ = 0;
};

inline std::uint64_t fnv_byte(std::uint64_t h, unsigned char b) noexcept { return (h ^ b) * kFnvPrime; }

// Spreads every input byte over the low bits that the index uses.
inline std::uint64_t finish(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

bool is_ascii_name(std::string_view name) noexcept {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Hash over the UTF-8 encoding of the folded units, so that names equal under folding hash alike
// whichever path (ASCII or Unicode) produced their units. `ascii`: is_ascii_name(name).
std::uint64_t folded_hash(std::string_view name, bool ascii) noexcept {
  std::uint64_t h = kFnvOffset;
  std::size_t i = 0;
  for (; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) break;
    h = fnv_byte(h, static_cast<unsigned char>(ascii_lower(name[i])));
  }
  if (ascii) return finish(h);
  FoldCursor cursor(name.substr(i));
  for (std::int32_t unit; (unit = cursor.next()) >= 0;) {
    if (unit & kRawByte) {
      h = fnv_byte(h, static_cast<unsigned char>(unit));
      continue;
    }
    utf8proc_uint8_t bytes[4];
    const auto n = utf8proc_encode_char(unit, bytes);
    for (utf8proc_ssize_t k = 0; k < n; ++k) h = fnv_byte(h, bytes[k]);
  }
  return finish(h);
}

bool folded_equal(std::string_view a, bool a_ascii, std::string_view b, bool b_ascii) noexcept {
  if (a_ascii && b_ascii) return equals_ignoring_ascii_case(a, b);
  FoldCursor x(a);
  FoldCursor y(b);
  for (;;) {
    const std::int32_t u = x.next();
    const std::int32_t v = y.next();
    if (u != v) return false;
    if (u < 0) return true;
  }
}

}  // namespace

void Headers::reserve(std::size_t count, std::size_t text_bytes) {
  entries_.reserve(count);
  text_.reserve(text_bytes);
}

std::uint64_t Headers::hash_if_needed(std::string_view name, bool ascii) const noexcept {
  return ascii && index_.empty() ? 0 : folded_hash(name, ascii);
}

std::size_t Headers::find(std::string_view name, std::uint64_t hash, bool ascii) const noexcept {
  if (index_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (ascii && e.ascii) {
        if (e.name_size == name.size() && equals_ignoring_ascii_case(name_of(e), name)) return i;
      } else if ((ascii || e.ascii || e.hash == hash) && folded_equal(name_of(e), e.ascii, name, ascii)) {
        return i;
      }
    }
    return std::string_view::npos;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t number = index_[slot];
    if (number == 0) return std::string_view::npos;
    const Entry& e = entries_[number - 1];
    if (e.hash == hash && folded_equal(name_of(e), e.ascii, name, ascii)) return number - 1;
  }
}

void Headers::index_entry(std::size_t entry) {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = entries_[entry].hash & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = static_cast<std::uint32_t>(entry + 1);
}

void Headers::rebuild_index() {
  // A small map hashed only its names that are not ASCII.
  if (index_.empty()) {
    for (Entry& e : entries_) {
      if (e.ascii) e.hash = folded_hash(name_of(e), true);
    }
  }
  std::size_t capacity = 64;
  while (capacity < entries_.size() * 2) capacity *= 2;
  index_.assign(capacity, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_entry(i);
}

void Headers::insert(std::string_view name, std::string_view value) {
  // Texts that view this map's own buffer would dangle when it grows: copy them out first.
  const auto inside = [this](std::string_view s) {
    return !s.empty() && s.data() >= text_.data() && s.data() < text_.data() + text_.size();
  };
  if (inside(name) || inside(value)) [[unlikely]] {
    insert_copies(name, value);
    return;
  }

  const bool ascii = is_ascii_name(name);
  const std::uint64_t hash = hash_if_needed(name, ascii);
  const std::size_t found = find(name, hash, ascii);
  if (found != std::string_view::npos) {
    replace_value(entries_[found], value);
    return;
  }

  Entry e{text_.size(), name.size(), text_.size() + name.size(), value.size(), hash, ascii};
  text_.append(name);
  text_.append(value);
  entries_.push_back(e);
  if (entries_.size() > kMaxLinearEntries) [[unlikely]]
    index_last_entry();
}

void Headers::insert_copies(std::string_view name, std::string_view value) {
  const std::string name_copy(name);
  const std::string value_copy(value);
  insert(name_copy, value_copy);
}

void Headers::replace_value(Entry& e, std::string_view value) {
  if (value.size() <= e.value_size) {
    if (!value.empty()) std::memcpy(text_.data() + e.value_offset, value.data(), value.size());
  } else {
    e.value_offset = text_.size();
    text_.append(value);
  }
  e.value_size = value.size();
}

void Headers::index_last_entry() {
  if (index_.empty() || entries_.size() * 2 > index_.size()) {
    rebuild_index();
  } else {
    index_entry(entries_.size() - 1);
  }
}

std::optional<std::string_view> Headers::get(std::string_view name) const noexcept {
  if (entries_.empty()) return std::nullopt;
  const bool ascii = is_ascii_name(name);
  const std::uint64_t hash = hash_if_needed(name, ascii);
  const std::size_t found = find(name, hash, ascii);
  if (found == std::string_view::npos) return std::nullopt;
  return value_of(entries_[found]);
}

}  // namespace lumivore::http
