// The reader scans forward only. Two habits keep it linear on any input:
// - the position of the next "<" is remembered, so a text cut into many pieces by references does
//   not search for its end once per piece;
// - every terminator search ("-->", "]]>", "?>", a closing quote) starts where the markup starts and
//   ends where it is found, and the reader then moves past it.
#include "xml/xml_reader.h"

#include <cstring>

#include "core/ascii.h"

namespace lumivore::xml {
namespace {

// XML white space is exactly these four bytes; form feed and vertical tab do not count.
constexpr bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// XML names, with every non-ASCII byte accepted (UTF-8 validity is the caller's concern; the
// Unicode classes of name characters are not worth checking here).
constexpr bool is_name_start(char c) noexcept {
  unsigned char u = static_cast<unsigned char>(c);
  // Any byte >= 0x80 counts, so a multi-byte UTF-8 character passes byte by byte as name
  // characters.
  return is_ascii_alpha(c) || u == '_' || u == ':' || u >= 0x80;
}
constexpr bool is_name_char(char c) noexcept { return is_name_start(c) || is_ascii_digit(c) || c == '-' || c == '.'; }

// Length of the XML name at the start of `text` (0 when it does not start with one).
std::size_t name_length(std::string_view text) noexcept {
  // A name starting with a digit, "-" or "." gives 0, which the tag readers report as
  // invalid_name.
  if (text.empty() || !is_name_start(text[0])) return 0;
  std::size_t n = 1;
  while (n < text.size() && is_name_char(text[n])) ++n;
  return n;
}

std::string_view skip_space(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && is_xml_space(text[i])) ++i;
  return text.substr(i);
}

}  // namespace

std::string_view xml_error_text(XmlErrorKind kind) noexcept {
  switch (kind) {
    case XmlErrorKind::unexpected_end:
      return "unexpected end of input";
    case XmlErrorKind::invalid_name:
      return "invalid name";
    case XmlErrorKind::malformed_tag:
      return "malformed tag";
    case XmlErrorKind::mismatched_end_tag:
      return "end tag does not match start tag";
    case XmlErrorKind::end_tag_without_start:
      return "end tag without start tag";
    case XmlErrorKind::malformed_reference:
      return "malformed reference";
    case XmlErrorKind::unknown_markup:
      return "unknown markup";
    case XmlErrorKind::too_deep:
      return "elements nested too deeply";
  }
  return "unknown error";
}

bool XmlAttributes::next(XmlAttribute& attribute) noexcept {
  // A failure is sticky: once the list could not be read, later calls return false without
  // scanning again.
  if (malformed_) return false;
  rest_ = skip_space(rest_);
  if (rest_.empty()) return false;
  std::size_t n = name_length(rest_);
  if (n == 0) {
    malformed_ = true;
    return false;
  }
  std::string_view name = rest_.substr(0, n);
  std::string_view after = skip_space(rest_.substr(n));
  if (after.empty() || after[0] != '=') {
    malformed_ = true;
    return false;
  }
  after = skip_space(after.substr(1));
  if (after.empty() || (after[0] != '"' && after[0] != '\'')) {
    malformed_ = true;
    return false;
  }
  // The value ends at the next quote of the same kind, so "it's" inside double quotes stays whole;
  // no escapes are recognized.
  std::size_t close = after.find(after[0], 1);
  if (close == std::string_view::npos) {
    malformed_ = true;
    return false;
  }
  attribute.name = name;
  attribute.value = after.substr(1, close - 1);
  rest_ = after.substr(close + 1);
  return true;
}

XmlReader::XmlReader(std::string_view input, XmlReaderOptions options)
    : input_(input), max_depth_(options.max_depth == 0 ? 1 : options.max_depth) {
  // One search up front finds the first "<". next() renews it only after the position has moved
  // past it.
  const void* lt = input_.empty() ? nullptr : std::memchr(input_.data(), '<', input_.size());
  next_lt_ = lt == nullptr ? input_.size() : static_cast<std::size_t>(static_cast<const char*>(lt) - input_.data());
}

bool XmlReader::fail(XmlErrorKind kind, std::size_t offset) {
  error_ = XmlError{kind, offset};
  return false;
}

bool XmlReader::next(XmlEvent& event) {
  if (error_) return false;
  event.name = {};
  event.content = {};
  event.offset = pos_;
  // Once the input is used up, every call reports end_of_input again, with offset equal to the
  // input size.
  if (pos_ >= input_.size()) {
    event.kind = XmlEventKind::end_of_input;
    return true;
  }
  // Markup moves pos_ past the remembered "<", and only then is a new search needed. Text events
  // stop at or before it, so a run of text cut up by references reuses one search.
  if (next_lt_ < pos_) {
    const void* lt = std::memchr(input_.data() + pos_, '<', input_.size() - pos_);
    next_lt_ = lt == nullptr ? input_.size() : static_cast<std::size_t>(static_cast<const char*>(lt) - input_.data());
  }
  if (next_lt_ == pos_) return read_markup(event);
  // Character data up to the next "<", cut at the first "&".
  const void* amp = std::memchr(input_.data() + pos_, '&', next_lt_ - pos_);
  if (amp == input_.data() + pos_) return read_reference(event);
  std::size_t end = amp == nullptr ? next_lt_ : static_cast<std::size_t>(static_cast<const char*>(amp) - input_.data());
  event.kind = XmlEventKind::text;
  event.content = input_.substr(pos_, end - pos_);
  pos_ = end;
  return true;
}

bool XmlReader::read_reference(XmlEvent& event) {
  std::size_t start = pos_;
  std::size_t i = start + 1;
  while (i < next_lt_ && (is_name_char(input_[i]) || input_[i] == '#')) ++i;
  // Running off the input without a ";" is an unexpected end. Stopping on any other byte,
  // including a "<", is a malformed reference.
  if (i >= input_.size()) return fail(XmlErrorKind::unexpected_end, start);
  // Only the shape is checked: "&;" is refused, while "&#;" or any undefined name passes, and its
  // meaning is left to callers.
  if (input_[i] != ';' || i == start + 1) return fail(XmlErrorKind::malformed_reference, start);
  event.kind = XmlEventKind::reference;
  event.name = input_.substr(start + 1, i - start - 1);
  pos_ = i + 1;
  return true;
}

bool XmlReader::read_markup(XmlEvent& event) {
  std::string_view rest = input_.substr(pos_);
  if (rest.size() < 2) return fail(XmlErrorKind::unexpected_end, pos_);
  if (rest[1] == '/') return read_end_tag(event);
  if (rest[1] == '?') {
    std::size_t close = rest.find("?>", 2);
    if (close == std::string_view::npos) return fail(XmlErrorKind::unexpected_end, pos_);
    std::string_view body = rest.substr(2, close - 2);
    std::size_t n = name_length(body);
    std::string_view target = body.substr(0, n);
    // Only a target of exactly "xml" followed by white space or the end is the declaration.
    // "<?xml-stylesheet ...?>" has the target "xml-stylesheet" and is a processing instruction.
    if (target == "xml" && (n == body.size() || is_xml_space(body[n]))) {
      event.kind = XmlEventKind::declaration;
    } else {
      event.kind = XmlEventKind::processing_instruction;
      event.name = target;
    }
    event.content = body.substr(n);
    // close is relative to rest, which starts at pos_, so adding close plus the two bytes of "?>"
    // lands just after the markup.
    pos_ += close + 2;
    return true;
  }
  if (rest[1] == '!') {
    if (rest.starts_with("<!--")) {
      // Searching from 4 keeps "<!-->" from being closed by its own opening dashes.
      std::size_t close = rest.find("-->", 4);
      if (close == std::string_view::npos) return fail(XmlErrorKind::unexpected_end, pos_);
      event.kind = XmlEventKind::comment;
      event.content = rest.substr(4, close - 4);
      pos_ += close + 3;
      return true;
    }
    if (rest.starts_with("<![CDATA[")) {
      std::size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) return fail(XmlErrorKind::unexpected_end, pos_);
      event.kind = XmlEventKind::cdata;
      event.content = rest.substr(9, close - 9);
      pos_ += close + 3;
      return true;
    }
    if (starts_with_ignoring_ascii_case(rest.substr(2), "DOCTYPE")) return read_doctype(event);
    // A prefix of one of the three that the input cuts off is an unexpected end, not unknown markup.
    for (std::string_view whole :
         {std::string_view("<!--"), std::string_view("<![CDATA["), std::string_view("<!DOCTYPE")}) {
      // For example, an input ending in "<![CD" is a prefix of "<![CDATA[" and reports
      // unexpected_end, while "<!X" matches none of the three and is unknown_markup.
      if (rest.size() < whole.size() && starts_with_ignoring_ascii_case(whole, rest))
        return fail(XmlErrorKind::unexpected_end, pos_);
    }
    return fail(XmlErrorKind::unknown_markup, pos_);
  }
  return read_start_tag(event);
}

bool XmlReader::read_start_tag(XmlEvent& event) {
  // The tag ends at the first ">" outside quotes: attribute values may hold ">".
  std::size_t start = pos_;
  std::size_t i = start + 1;
  const std::size_t size = input_.size();
  while (i < size) {
    char c = input_[i];
    if (c == '>') break;
    // A quote jumps to its matching quote, so i lands on the closing quote and the ++i below steps
    // past it.
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(input_.data() + i + 1, c, size - i - 1);
      if (q == nullptr) return fail(XmlErrorKind::unexpected_end, start);
      i = static_cast<std::size_t>(static_cast<const char*>(q) - input_.data());
    }
    ++i;
  }
  if (i >= size) return fail(XmlErrorKind::unexpected_end, start);
  std::string_view body = input_.substr(start + 1, i - start - 1);
  // The "/" of "<a/>" is looked for only at the very end of the body, after quoted values have
  // been skipped.
  bool empty = !body.empty() && body.back() == '/';
  if (empty) body.remove_suffix(1);
  std::size_t n = name_length(body);
  if (n == 0) return fail(XmlErrorKind::invalid_name, start);
  // After the name, only white space may follow directly: "<a/b>" or "<a"x">" gives malformed_tag.
  // The attributes themselves are not checked here.
  if (n < body.size() && !is_xml_space(body[n])) return fail(XmlErrorKind::malformed_tag, start);
  // The check comes before the push and applies to empty elements too, so with max_depth 1 the
  // root element may not contain even an empty child.
  if (open_.size() >= max_depth_) return fail(XmlErrorKind::too_deep, start);
  event.kind = empty ? XmlEventKind::empty_element : XmlEventKind::start_tag;
  event.name = body.substr(0, n);
  event.content = body.substr(n);
  if (!empty) open_.push_back(event.name);
  pos_ = i + 1;
  return true;
}

bool XmlReader::read_end_tag(XmlEvent& event) {
  std::size_t start = pos_;
  // End tags hold no quoted values, so the first ">" closes them; read_markup has already made
  // sure "</" is present.
  const void* gt = std::memchr(input_.data() + start + 2, '>', input_.size() - start - 2);
  if (gt == nullptr) return fail(XmlErrorKind::unexpected_end, start);
  std::size_t close = static_cast<std::size_t>(static_cast<const char*>(gt) - input_.data());
  std::string_view body = input_.substr(start + 2, close - start - 2);
  std::size_t n = name_length(body);
  if (n == 0) return fail(XmlErrorKind::invalid_name, start);
  // White space may follow the name, as in "</a >", but nothing else may.
  if (!skip_space(body.substr(n)).empty()) return fail(XmlErrorKind::malformed_tag, start);
  std::string_view name = body.substr(0, n);
  // Name shape is checked before the stack, so a badly formed end tag reports invalid_name or
  // malformed_tag even with no element open.
  if (open_.empty()) return fail(XmlErrorKind::end_tag_without_start, start);
  if (open_.back() != name) return fail(XmlErrorKind::mismatched_end_tag, start);
  open_.pop_back();
  event.kind = XmlEventKind::end_tag;
  event.name = name;
  pos_ = close + 1;
  return true;
}

// <!DOCTYPE name ExternalID? [ internal subset ]? >: skipped as a whole. Quoted literals and the
// comments and processing instructions of the internal subset may hold ">", "[" and "]".
bool XmlReader::read_doctype(XmlEvent& event) {
  std::size_t start = pos_;
  const std::size_t size = input_.size();
  // 9 is the length of "<!DOCTYPE", whose letters read_markup matched ignoring ASCII case.
  std::size_t i = start + 9;  // after "<!DOCTYPE"
  std::size_t brackets = 0;
  while (i < size) {
    char c = input_[i];
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(input_.data() + i + 1, c, size - i - 1);
      if (q == nullptr) return fail(XmlErrorKind::unexpected_end, start);
      i = static_cast<std::size_t>(static_cast<const char*>(q) - input_.data()) + 1;
      continue;
    }
    // Comments and processing instructions are skipped whole wherever they appear, inside or
    // outside the brackets.
    if (c == '<' && input_.substr(i).starts_with("<!--")) {
      std::size_t close = input_.find("-->", i + 4);
      if (close == std::string_view::npos) return fail(XmlErrorKind::unexpected_end, start);
      i = close + 3;
      continue;
    }
    if (c == '<' && input_.substr(i).starts_with("<?")) {
      std::size_t close = input_.find("?>", i + 2);
      if (close == std::string_view::npos) return fail(XmlErrorKind::unexpected_end, start);
      i = close + 2;
      continue;
    }
    if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      break;
    }
    ++i;
  }
  if (i >= size) return fail(XmlErrorKind::unexpected_end, start);
  event.kind = XmlEventKind::doctype;
  // The content excludes the closing ">" but keeps the internal subset with its brackets.
  event.content = input_.substr(start + 9, i - start - 9);
  pos_ = i + 1;
  return true;
}

}  // namespace lumivore::xml
