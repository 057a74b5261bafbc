// The JSON writer. A frame stack stands in for recursion: each frame is an open array or object and
// the index of its next child.
#include "core/json_writer.h"

#include <vector>

namespace lumivore {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that need an escape: the quotation mark, the reverse solidus and the controls below 0x20.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

struct Frame {
  const JsonValue* container;
  std::size_t next;
};

void append_indent(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

template <bool Pretty>
void append_value(std::string& out, const JsonValue& root) {
  std::vector<Frame> frames;
  const JsonValue* value = &root;
  for (;;) {
    // Write `value`: a scalar completely, a non-empty container by its opening and a new frame.
    if (value != nullptr) {
      switch (value->kind()) {
        case JsonKind::null:
          out += "null";
          break;
        case JsonKind::boolean:
          out += value->as_bool() ? "true" : "false";
          break;
        case JsonKind::number:
          out += value->number_text();
          break;
        case JsonKind::string:
          append_json_string(out, value->as_string());
          break;
        case JsonKind::array:
          if (value->empty()) {
            out += "[]";
          } else {
            out.push_back('[');
            frames.push_back({value, 0});
          }
          break;
        case JsonKind::object:
          if (value->empty()) {
            out += "{}";
          } else {
            out.push_back('{');
            frames.push_back({value, 0});
          }
          break;
      }
    }
    if (frames.empty()) return;
    // Move to the next child of the innermost open container, or close it.
    Frame& frame = frames.back();
    bool is_array = frame.container->is_array();
    std::size_t size = frame.container->size();
    if (frame.next == size) {
      if constexpr (Pretty) append_indent(out, frames.size() - 1);
      out.push_back(is_array ? ']' : '}');
      frames.pop_back();
      value = nullptr;
      continue;
    }
    if (frame.next > 0) out.push_back(',');
    if constexpr (Pretty) append_indent(out, frames.size());
    std::size_t index = frame.next++;
    if (is_array) {
      value = &frame.container->elements()[index];
    } else {
      const JsonMember& member = frame.container->members()[index];
      append_json_string(out, member.key);
      out.push_back(':');
      if constexpr (Pretty) out.push_back(' ');
      value = &member.value;
    }
  }
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof(escape));
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_json_escaped(out, text);
  out.push_back('"');
}

void append_json(std::string& out, const JsonValue& value) { append_value<false>(out, value); }

void append_json_pretty(std::string& out, const JsonValue& value) { append_value<true>(out, value); }

std::string write_json(const JsonValue& value) {
  std::string out;
  append_json(out, value);
  return out;
}

std::string write_json_pretty(const JsonValue& value) {
  std::string out;
  append_json_pretty(out, value);
  return out;
}

}  // namespace lumivore
