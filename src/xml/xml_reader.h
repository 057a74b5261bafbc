// XmlReader: a pull reader over one XML document held in memory.
//
// The reader hands out one event at a time, in document order, each a view into the caller's
// buffer (nothing is copied; the buffer must outlive the events):
//
//   start tag        <a x="1">      name "a", content = the raw attribute list ` x="1"`
//   end tag          </a>           name "a"
//   empty element    <a x="1"/>     one event, never a start and an end
//   text             character data between markup, untrimmed, references cut out of it
//   reference        &amp; &#38;    name = the text between "&" and ";" ("amp", "#38", "#x26")
//   CDATA            <![CDATA[..]]> content
//   comment          <!--..-->      content
//   declaration      <?xml ..?>     content = what follows "xml"
//   processing instr <?t ..?>       name = target, content = what follows it
//   doctype          <!DOCTYPE ..>  content = everything after "<!DOCTYPE", internal subset included
//   end of input     repeated on every later call
//
// What it checks: markup is complete (a tag, comment, CDATA section, processing instruction,
// document type or reference that the input cuts off is refused), element names have the shape of
// XML names, every end tag names the element that is open, "&" starts a reference ending in ";".
// What it leaves to its callers: attribute lists (kept raw; XmlAttributes splits them), the meaning
// of references (never resolved here), UTF-8 validity, content after the document element, and
// whether the input ended with elements still open (depth() > 0 at end of input).
//
// Safe on hostile input by construction: the document type declaration is skipped, never read, so
// no entity is ever defined or expanded and nothing is fetched; every event costs time linear in
// its own bytes; the only allocation is the stack of open element names, capped by max_depth.
//
// Errors are sticky: after next() returns false, every later call returns false with the same
// error. Not thread-safe; one reader per document and thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumivore::xml {

// Deepest element nesting the reader accepts (an empty element counts as one level); the same cap
// as for JSON documents.
inline constexpr std::size_t kMaxXmlDepth = 1000;

enum class XmlEventKind : std::uint8_t {
  start_tag,
  end_tag,
  empty_element,
  text,
  cdata,
  comment,
  declaration,
  processing_instruction,
  doctype,
  reference,
  end_of_input,
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::end_of_input;
  // Tags: the qualified name. Processing instruction: the target. Reference: the text between
  // "&" and ";". Empty otherwise.
  std::string_view name;
  // Start tag, empty element: the raw attribute list (from the end of the name to the closing
  // ">" or "/>"). Text, CDATA, comment: the characters. Declaration, processing instruction,
  // doctype: the rest of the markup. Empty otherwise.
  std::string_view content;
  // Byte offset of the event's first byte in the input.
  std::size_t offset = 0;
};

// One attribute as written: qualified name and the value between its quotes, references unresolved.
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

// Splits a raw attribute list into (name, value) pairs in document order. Stops at the first entry
// it cannot read (a name without "=", a value without quotes, an unterminated value): next() then
// returns false and malformed() is true; the pairs before it were delivered. Repeated names are
// delivered as written (callers decide which one counts).
class XmlAttributes {
 public:
  explicit XmlAttributes(std::string_view raw) noexcept : rest_(raw) {}
  bool next(XmlAttribute& attribute) noexcept;
  bool malformed() const noexcept { return malformed_; }

 private:
  std::string_view rest_;
  bool malformed_ = false;
};

enum class XmlErrorKind : std::uint8_t {
  unexpected_end,         // the input ends inside a tag, comment, CDATA section, PI, doctype or reference
  invalid_name,           // a tag whose name is missing or not an XML name
  malformed_tag,          // something other than white space or attributes after a tag's name
  mismatched_end_tag,     // an end tag naming another element than the open one
  end_tag_without_start,  // an end tag with no element open
  malformed_reference,    // "&" not followed by a name (or "#" code) and ";"
  unknown_markup,         // "<!" that starts no comment, CDATA section or document type
  too_deep,               // elements nested deeper than max_depth
};

// "unexpected end of input", "invalid name", ... (for messages and test output).
std::string_view xml_error_text(XmlErrorKind kind) noexcept;

struct XmlError {
  XmlErrorKind kind = XmlErrorKind::unexpected_end;
  std::size_t offset = 0;  // byte offset of the markup that was refused
};

struct XmlReaderOptions {
  std::size_t max_depth = kMaxXmlDepth;  // REQUIRES: >= 1
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view input, XmlReaderOptions options = {});

  // Reads the next event into `event` and returns true, or returns false when the input is refused
  // (see error()). At the end of the input every call yields an end_of_input event.
  bool next(XmlEvent& event);

  // The refusal that made next() return false. REQUIRES: next() returned false.
  const XmlError& error() const noexcept { return *error_; }

  // Number of elements open after the last event (0 before the first start tag).
  std::size_t depth() const noexcept { return open_.size(); }

 private:
  bool fail(XmlErrorKind kind, std::size_t offset);
  bool read_markup(XmlEvent& event);
  bool read_reference(XmlEvent& event);
  bool read_start_tag(XmlEvent& event);
  bool read_end_tag(XmlEvent& event);
  bool read_doctype(XmlEvent& event);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t next_lt_ = 0;  // position of the next "<" at or after pos_ (input size when none)
  std::size_t max_depth_;
  std::vector<std::string_view> open_;
  std::optional<XmlError> error_;
};

}  // namespace lumivore::xml
