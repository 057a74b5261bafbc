// The conversion keeps one frame per open element on an explicit stack (the reader caps its
// height), and the frames are reused from one element to the next, so a document of many small
// elements allocates little beyond the JSON values it produces.
//
// Hint paths grow with nesting, and names are as long as the input makes them: a thousand nested
// elements with long names would need paths whose total length is quadratic in the input. A path
// longer than the longest hint path can match no hint, nor can any path below it, so such a frame
// is marked as beyond the hints and builds no path at all (nor does any frame without hints).
//
// Steps, by the names the rest of the system uses for them:
//   hint_path_for_element  where a child element's value is read (open_child)
//   read_xml_attributes    the members taken from attributes (read_attributes)
//   add_child_member       one converted child added to its parent (add_child_member)
//   the end tag            the element's value from its members, items or text (finish)
#include "xml/xml_to_json.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_type_set.h"
#include "core/utf8.h"
#include "xml/xml_coercion.h"
#include "xml/xml_text.h"

namespace lumivore::xml {
namespace {

// Past this many child members a parent looks keys up in a hash index instead of scanning.
constexpr std::size_t kIndexedMembers = 8;

// Length of `parent` "/" `segment` (just `segment` under the empty path).
std::size_t joined_length(std::string_view parent, std::string_view segment) {
  return parent.empty() ? segment.size() : parent.size() + 1 + segment.size();
}

void append_segment(std::string& path, std::string_view segment) {
  if (!path.empty()) path.push_back('/');
  path.append(segment);
}

// The type bits of a converted value, for deciding whether an array place needs it wrapped in an
// array: a number counts as number, and as integer too when its text is a plain 64-bit integer.
std::uint8_t own_type(const JsonValue& value) {
  const std::uint8_t bit = json_kind_bit(value.kind());
  if (value.is_number() && read_xml_integer(value.number_text())) return bit | JsonTypeSet::kInteger;
  return bit;
}

// The value of an element with no members and no text.
JsonValue empty_value(std::uint8_t types) {
  if ((types & JsonTypeSet::kString) != 0) return JsonValue::string("");
  if ((types & JsonTypeSet::kObject) != 0) return JsonValue::object();
  if ((types & JsonTypeSet::kArray) != 0) return JsonValue::array();
  return JsonValue::null();
}

struct Frame {
  std::string path;                      // hint path of this element's value (empty when beyond_hints)
  bool beyond_hints = false;             // no hint can apply here or below
  const XmlHint* hint = nullptr;         // the hint at `path`
  std::string key;                       // member key in the parent (unused under a wrapped parent)
  const XmlHint* member_hint = nullptr;  // the hint of the parent's member this element fills
  bool wrapped = false;
  std::vector<JsonMember> attributes;
  std::vector<JsonMember> children;
  std::unordered_map<std::string, std::size_t, XmlHints::Hash, std::equal_to<>> child_index;
  std::vector<JsonValue> items;  // children of a wrapped element
  std::string text;              // gathered text
  std::size_t run_start = 0;     // where the current run of character data began in `text`
  bool run_kept = false;         // the current run holds more than literal white space

  void reset() {
    path.clear();
    beyond_hints = false;
    hint = nullptr;
    key.clear();
    member_hint = nullptr;
    wrapped = false;
    attributes.clear();
    children.clear();
    child_index.clear();
    items.clear();
    text.clear();
    run_start = 0;
    run_kept = false;
  }

  // Ends a run of text and references: a run of nothing but literal white space is formatting.
  void close_run() {
    if (!run_kept) text.resize(run_start);
    run_start = text.size();
    run_kept = false;
  }
};

class Converter {
 public:
  explicit Converter(const XmlHints& hints) : hints_(hints) {}

  // Converts the element that `first` opens (a start tag, read on with `reader`, or an empty
  // element), its value at hint path `path`.
  XmlConversion convert(XmlReader* reader, const XmlEvent& first, std::string_view path);

 private:
  Frame& push();
  Frame& top() { return frames_[depth_ - 1]; }
  void open_child(std::string_view name);
  // The failure of an attribute that is not UTF-8 or holds a reference that stands for nothing.
  std::optional<XmlFailureKind> read_attributes(Frame& frame, const XmlEvent& tag);
  JsonValue finish(Frame& frame);
  // Finishes the top frame and hands its value to its parent; true when it was the outermost one
  // (its value then is in result_).
  bool complete_top();
  void add_child_member(Frame& parent, std::string_view key, JsonValue value, const XmlHint* member_hint);
  XmlConversion fail(XmlFailureKind kind, std::size_t offset, std::optional<XmlErrorKind> reader_error = {});

  const XmlHints& hints_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::string scratch_;
  std::string value_scratch_;
  JsonValue result_;
};

Frame& Converter::push() {
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& frame = frames_[depth_++];
  frame.reset();
  return frame;
}

XmlConversion Converter::fail(XmlFailureKind kind, std::size_t offset, std::optional<XmlErrorKind> reader_error) {
  return XmlFailure{kind, offset, reader_error};
}

// The place of a child element named `name` (hint_path_for_element): under a wrapped parent the
// items' place; else the property that a hint renames to `name`, or the property `name`; and for
// one element of an unwrapped array, the items' place within it.
void Converter::open_child(std::string_view name) {
  push();
  Frame& child = frames_[depth_ - 1];
  const Frame& parent = frames_[depth_ - 2];
  const std::size_t longest = hints_.longest_path();
  if (parent.beyond_hints) {
    child.beyond_hints = true;
    if (!parent.wrapped) child.key.assign(name);
    return;
  }
  if (parent.wrapped) {
    // The children of a wrapped element are its items, whatever their names.
    child.path = parent.path;
    append_segment(child.path, "[]");
  } else if (std::optional<XmlHints::Renamed> renamed = hints_.renamed_element(parent.path, name)) {
    child.path.assign(renamed->path);
    child.key.assign(renamed->key);
  } else {
    child.key.assign(name);
    if (joined_length(parent.path, name) > longest) {
      child.beyond_hints = true;
      return;
    }
    child.path = parent.path;
    append_segment(child.path, name);
  }
  const XmlHint* hint = hints_.find(child.path);
  if (!parent.wrapped) {
    child.member_hint = hint;
    if (hint != nullptr && (hint->types & JsonTypeSet::kArray) != 0 && !hint->wrapped) {
      // One item of an unwrapped array: its content is described by the items.
      append_segment(child.path, "[]");
      hint = hints_.find(child.path);
    }
  }
  if (child.path.size() > longest) {
    child.beyond_hints = true;
    child.path.clear();
  }
  child.hint = hint;
  child.wrapped = hint != nullptr && hint->wrapped;
}

std::optional<XmlFailureKind> Converter::read_attributes(Frame& frame, const XmlEvent& tag) {
  XmlAttributes attributes(tag.content);
  XmlAttribute attribute;
  while (attributes.next(attribute)) {
    if (!is_valid_utf8(attribute.name) || !is_valid_utf8(attribute.value)) return XmlFailureKind::invalid_utf8;
    std::string_view name = local_name(attribute.name);
    std::string_view key = name;
    std::uint8_t types = 0;
    if (!frame.beyond_hints) {
      if (std::optional<XmlHints::Renamed> renamed = hints_.renamed_attribute(frame.path, name)) {
        key = renamed->key;
        const XmlHint* hint = hints_.find(renamed->path);
        types = hint != nullptr ? hint->types : 0;
      } else if (joined_length(frame.path, name) <= hints_.longest_path()) {
        scratch_ = frame.path;
        append_segment(scratch_, name);
        const XmlHint* hint = hints_.find(scratch_);
        if (hint != nullptr && hint->attribute) types = hint->types;
      }
    }
    value_scratch_.clear();
    if (!append_attribute_value(value_scratch_, attribute.value)) return XmlFailureKind::bad_reference;
    frame.attributes.push_back(JsonMember{std::string(key), coerce_value_for_xml(value_scratch_, types)});
  }
  // An attribute list that cannot be read to its end keeps the attributes before the fault.
  return std::nullopt;
}

JsonValue Converter::finish(Frame& frame) {
  if (frame.wrapped) return JsonValue::array(std::move(frame.items));
  if (!frame.attributes.empty() || !frame.children.empty()) {
    // Attributes first, then children, so that a child replaces an attribute of the same key.
    std::vector<JsonMember> members = std::move(frame.attributes);
    members.reserve(members.size() + frame.children.size() + 1);
    for (JsonMember& child : frame.children) members.push_back(std::move(child));
    if (!frame.text.empty()) members.push_back(JsonMember{"#text", coerce_value_for_xml(frame.text, 0)});
    return JsonValue::object(std::move(members));
  }
  std::uint8_t types = frame.hint != nullptr ? frame.hint->types : 0;
  if (!frame.text.empty()) return coerce_value_for_xml(frame.text, types);
  return empty_value(types);
}

void Converter::add_child_member(Frame& parent, std::string_view key, JsonValue value, const XmlHint* member_hint) {
  JsonValue* existing = nullptr;
  if (parent.children.size() < kIndexedMembers) {
    for (JsonMember& member : parent.children) {
      if (member.key == key) {
        existing = &member.value;
        break;
      }
    }
  } else if (auto it = parent.child_index.find(key); it != parent.child_index.end()) {
    existing = &parent.children[it->second].value;
  }
  if (existing != nullptr) {
    if (existing->is_array()) {
      existing->push_back(std::move(value));
    } else {
      std::vector<JsonValue> pair;
      pair.reserve(2);
      pair.push_back(std::move(*existing));
      pair.push_back(std::move(value));
      *existing = JsonValue::array(std::move(pair));
    }
    return;
  }
  if (member_hint != nullptr && (member_hint->types & JsonTypeSet::kArray) != 0 &&
      (own_type(value) & member_hint->types) == 0) {
    std::vector<JsonValue> one;
    one.push_back(std::move(value));
    value = JsonValue::array(std::move(one));
  }
  parent.children.push_back(JsonMember{std::string(key), std::move(value)});
  if (parent.children.size() == kIndexedMembers) {
    for (std::size_t i = 0; i < parent.children.size(); ++i) parent.child_index.emplace(parent.children[i].key, i);
  } else if (parent.children.size() > kIndexedMembers) {
    parent.child_index.emplace(parent.children.back().key, parent.children.size() - 1);
  }
}

bool Converter::complete_top() {
  Frame& frame = top();
  JsonValue value = finish(frame);
  --depth_;
  if (depth_ == 0) {
    result_ = std::move(value);
    return true;
  }
  Frame& parent = top();
  if (parent.wrapped) {
    parent.items.push_back(std::move(value));
  } else {
    add_child_member(parent, frame.key, std::move(value), frame.member_hint);
  }
  return false;
}

XmlConversion Converter::convert(XmlReader* reader, const XmlEvent& first, std::string_view path) {
  depth_ = 0;
  Frame& root = push();
  if (path.size() > hints_.longest_path()) {
    root.beyond_hints = true;
  } else {
    root.path.assign(path);
    root.hint = hints_.find(root.path);
  }
  root.wrapped = root.hint != nullptr && root.hint->wrapped;
  if (std::optional<XmlFailureKind> failed = read_attributes(root, first)) return fail(*failed, first.offset);
  if (first.kind == XmlEventKind::empty_element || reader == nullptr) {
    complete_top();
    return std::move(result_);
  }
  XmlEvent event;
  for (;;) {
    if (!reader->next(event)) return fail(XmlFailureKind::refused, reader->error().offset, reader->error().kind);
    switch (event.kind) {
      case XmlEventKind::start_tag:
      case XmlEventKind::empty_element: {
        top().close_run();
        if (!is_valid_utf8(event.name)) return fail(XmlFailureKind::invalid_utf8, event.offset);
        open_child(local_name(event.name));
        if (std::optional<XmlFailureKind> failed = read_attributes(top(), event)) return fail(*failed, event.offset);
        // An empty element is an element with nothing inside: <x/> reads exactly as <x></x>.
        if (event.kind == XmlEventKind::empty_element && complete_top()) {
          return std::move(result_);
        }
        break;
      }
      case XmlEventKind::end_tag:
        top().close_run();
        if (complete_top()) return std::move(result_);
        break;
      case XmlEventKind::text: {
        TextClass text_class = classify_text(event.content);
        if (text_class == TextClass::invalid_utf8) return fail(XmlFailureKind::invalid_utf8, event.offset);
        Frame& frame = top();
        frame.text.append(event.content);
        if (text_class == TextClass::has_content) frame.run_kept = true;
        break;
      }
      case XmlEventKind::reference: {
        std::optional<char32_t> c = resolve_reference(event.name);
        if (!c) return fail(XmlFailureKind::bad_reference, event.offset);
        Frame& frame = top();
        append_utf8(frame.text, *c);
        frame.run_kept = true;
        break;
      }
      case XmlEventKind::cdata: {
        if (!is_valid_utf8(event.content)) return fail(XmlFailureKind::invalid_utf8, event.offset);
        Frame& frame = top();
        frame.close_run();
        frame.text.append(event.content);
        frame.run_start = frame.text.size();
        break;
      }
      case XmlEventKind::comment:
      case XmlEventKind::declaration:
      case XmlEventKind::processing_instruction:
      case XmlEventKind::doctype:
        top().close_run();
        break;
      case XmlEventKind::end_of_input:
        return fail(XmlFailureKind::unterminated, event.offset);
    }
  }
}

}  // namespace

XmlConversion xml_to_json(const XmlHints& hints, std::string_view body) {
  XmlReader reader(body);
  XmlEvent event;
  for (;;) {
    if (!reader.next(event)) {
      return XmlFailure{XmlFailureKind::refused, reader.error().offset, reader.error().kind};
    }
    switch (event.kind) {
      case XmlEventKind::start_tag:
        return element_to_json(reader, event, "", hints);
      case XmlEventKind::empty_element:
        return empty_element_to_json(event, "", hints);
      case XmlEventKind::end_of_input:
        return JsonValue::null();
      default:
        break;  // prolog: declaration, comments, document type, white space
    }
  }
}

XmlConversion element_to_json(XmlReader& reader, const XmlEvent& start, std::string_view path, const XmlHints& hints) {
  return Converter(hints).convert(&reader, start, path);
}

XmlConversion empty_element_to_json(const XmlEvent& empty, std::string_view path, const XmlHints& hints) {
  return Converter(hints).convert(nullptr, empty, path);
}

}  // namespace lumivore::xml
