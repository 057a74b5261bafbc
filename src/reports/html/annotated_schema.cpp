// An iterative pretty-printer that judges each line as it ends. The text of the line being written
// grows in `current_`; it is finished (its pointer built, its entry looked up, kept or dropped) only
// when the next line starts or the walk ends, because only then is it complete: a member's trailing
// comma is written when its next sibling begins. `path_` mirrors the container stack with one
// segment per open container, added when its first child starts and removed before its closing
// bracket is written, so an opening line ends at the container's own pointer and its closing line
// does too, which is what keeps the kept brackets balanced. A line's keyword comes from the same
// path: each segment takes its key's keyword when its container is a schema object (known from the
// entry of the container's opening line, the line finished just before its first child starts) and
// its enclosing segment's otherwise, so no line costs a lookup of its own for it.
//
// Costs: the pointer is rebuilt from `path_` for each line (depth-long, and schemas are shallow), and
// the walk up a pointer's prefixes for an enclosing "example" runs only when the map holds example
// entries at all. Every non-empty object and array ends in a line that is a lone bracket; such lines
// view shared constant storage instead of owning a string, which spares an allocation each.
//
// Trap: write_value may push onto the frame stack, so a reference to the top frame taken before it is
// dangling after it.
#include "reports/html/annotated_schema.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/json_pointer.h"
#include "core/json_writer.h"
#include "jsonschema/keyword_vocabulary.h"

namespace lumivore::reports {
namespace {

using jsonschema::SchemaKeyword;
using kwtally::EntryIndex;
using kwtally::KeywordEntry;
using kwtally::KeywordKindTag;
using kwtally::KeywordMap;

constexpr std::size_t kMaxConstantIndent = 128;

// 128 spaces followed by each bracket form; a constant line views the tail of one of them.
const std::array<std::string, 6>& bracket_lines() {
  static const std::array<std::string, 6> lines = [] {
    const std::string spaces(kMaxConstantIndent, ' ');
    return std::array<std::string, 6>{spaces + "{", spaces + "}",  spaces + "[",
                                      spaces + "]", spaces + "},", spaces + "],"};
  }();
  return lines;
}

// The constant storage that reads as `text`, or an empty view when `text` is not a bracket line.
std::string_view constant_for(std::string_view text) {
  const std::size_t indent = text.find_first_not_of(' ');
  if (indent == std::string_view::npos || indent > kMaxConstantIndent) return {};
  const std::string_view rest = text.substr(indent);
  for (const std::string& line : bracket_lines()) {
    if (std::string_view(line).substr(kMaxConstantIndent) == rest) {
      return std::string_view(line).substr(kMaxConstantIndent - indent);
    }
  }
  return {};
}

bool is_one_of(std::string_view key, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (key == name) return true;
  }
  return false;
}

// One step of the writer's path: an object key or an array index.
struct Segment {
  std::string key;
  std::size_t index = 0;
  bool is_index = false;
  // The keyword of the lines at this segment: the key's own when the segment is a member of a schema
  // object, else the enclosing segment's.
  SchemaKeyword keyword = SchemaKeyword::other;
};

// An open container: the value and the position of its next child.
struct Frame {
  const JsonValue* value;
  std::size_t next = 0;
  bool schema = false;  // an object with a subschema entry at its pointer
};

class Renderer {
 public:
  explicit Renderer(const KeywordMap& map) : map_(map) {
    for (EntryIndex i = 0; i < map.size(); ++i) {
      if (map.entry(i).kind.tag == KeywordKindTag::example) {
        has_examples_ = true;
        break;
      }
    }
  }

  std::vector<AnnotatedLine> run(const JsonValue& schema) {
    std::vector<Frame> stack;
    write_value(schema, stack);
    while (!stack.empty()) {
      Frame& top = stack.back();
      const JsonValue& container = *top.value;
      const bool object = container.is_object();
      const std::size_t size = container.size();
      if (top.next < size) {
        const std::size_t i = top.next++;
        if (i > 0) current_ += ',';
        new_line();
        if (i == 0) {
          top.schema = object && last_line_is_schema_;  // the line just finished is the opening one
          path_.emplace_back();
        }
        Segment& segment = path_.back();
        const SchemaKeyword enclosing = path_.size() > 1 ? path_[path_.size() - 2].keyword : SchemaKeyword::other;
        const JsonValue* child;
        if (object) {
          const JsonMember& member = container.members()[i];
          segment.key = member.key;
          segment.is_index = false;
          segment.keyword = top.schema ? jsonschema::classify_schema_keyword(member.key) : enclosing;
          append_json_string(current_, member.key);
          current_ += ": ";
          child = &member.value;
        } else {
          segment.index = i;
          segment.is_index = true;
          segment.keyword = enclosing;
          child = &container.elements()[i];
        }
        write_value(*child, stack);  // may grow the stack: `top` is not used after this
      } else {
        --depth_;
        new_line();
        path_.pop_back();
        current_ += object ? '}' : ']';
        stack.pop_back();
      }
    }
    finish_line();
    return std::move(lines_);
  }

 private:
  void write_value(const JsonValue& value, std::vector<Frame>& stack) {
    switch (value.kind()) {
      case JsonKind::null:
        current_ += "null";
        return;
      case JsonKind::boolean:
        current_ += value.as_bool() ? "true" : "false";
        return;
      case JsonKind::number:
        current_ += value.number_text();
        return;
      case JsonKind::string:
        append_json_string(current_, value.as_string());
        return;
      case JsonKind::array:
      case JsonKind::object: {
        const bool object = value.is_object();
        if (value.empty()) {
          current_ += object ? "{}" : "[]";
          return;
        }
        current_ += object ? '{' : '[';
        ++depth_;
        stack.push_back(Frame{&value});
        return;
      }
    }
  }

  void new_line() {
    finish_line();
    current_.append(2 * depth_, ' ');
  }

  void build_pointer() {
    pointer_.clear();
    for (const Segment& segment : path_) {
      if (segment.is_index) {
        pointer_ += '/';
        pointer_ += std::to_string(segment.index);
      } else {
        append_pointer_segment(pointer_, segment.key);
      }
    }
  }

  // Rule set for a line without an entry: annotations, extensions and "examples" arrays go.
  bool drop_without_entry() const {
    if (path_.empty()) return false;
    const Segment& last = path_.back();
    if (!last.is_index && is_one_of(last.key, {"title", "description", "deprecated", "examples"})) return true;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      const Segment& segment = path_[i];
      if (segment.is_index) continue;
      const std::string_view key = segment.key;
      const bool extension = key.starts_with("x-") && key != "x-nullable";
      if (extension || key == "discriminator") {
        const bool named = i > 0 && !path_[i - 1].is_index &&
                           is_one_of(path_[i - 1].key,
                                     {"$defs", "properties", "definitions", "dependentSchemas", "patternProperties"});
        if (!named) return true;
      }
      if (key == "examples" && i + 1 < path_.size() && path_[i + 1].is_index) return true;
    }
    return false;
  }

  // Whether the line lies inside an "example" or "default" value: an example entry at the line's
  // pointer or at a prefix of it that ends at a segment boundary (the empty prefix included).
  bool inside_example() const {
    if (!has_examples_) return false;
    for (std::size_t end = 0;; ++end) {
      end = pointer_.find('/', end);
      const std::string_view prefix = std::string_view(pointer_).substr(0, end);
      const KeywordEntry* entry = map_.find(prefix);
      if (entry != nullptr && entry->kind.tag == KeywordKindTag::example) return true;
      if (end == std::string::npos) return false;
    }
  }

  void finish_line() {
    build_pointer();
    const KeywordEntry* entry = map_.find(pointer_);
    last_line_is_schema_ = entry != nullptr && entry->kind.tag == KeywordKindTag::schema_node;
    bool drop;
    if (entry != nullptr) {
      drop = entry->kind.tag == KeywordKindTag::example;
    } else {
      drop = drop_without_entry();
    }
    if (!drop) drop = inside_example();
    if (!drop) {
      std::optional<KeywordEntry> copy;
      if (entry != nullptr) copy = *entry;
      lines_.emplace_back(current_, copy, path_.empty() ? SchemaKeyword::other : path_.back().keyword);
    }
    current_.clear();
  }

  const KeywordMap& map_;
  bool has_examples_ = false;
  bool last_line_is_schema_ = false;  // the entry of the line finished last is a subschema's
  std::vector<AnnotatedLine> lines_;
  std::string current_;
  std::size_t depth_ = 0;
  std::vector<Segment> path_;
  std::string pointer_;
};

}  // namespace

AnnotatedLine::AnnotatedLine(std::string_view text, std::optional<KeywordEntry> line_entry, SchemaKeyword line_keyword)
    : entry(line_entry), keyword(line_keyword), constant_(constant_for(text)) {
  if (constant_.data() == nullptr) owned_.assign(text);
}

AnnotatedLine& AnnotatedLine::operator=(const AnnotatedLine& other) {
  if (this != &other) {
    entry = other.entry;
    keyword = other.keyword;
    constant_ = other.constant_;
    owned_ = other.owned_;
  }
  return *this;
}

AnnotatedLine& AnnotatedLine::operator=(AnnotatedLine&& other) noexcept {
  if (this != &other) {
    entry = other.entry;
    keyword = other.keyword;
    constant_ = other.constant_;
    owned_ = std::move(other.owned_);
  }
  return *this;
}

std::vector<AnnotatedLine> render_annotated_schema(const JsonValue& schema, const KeywordMap& map) {
  return Renderer(map).run(schema);
}

}  // namespace lumivore::reports
