// XmlHints: what the XML-to-JSON conversion knows of a body schema, place by place.
//
// An XML body carries no JSON types and no arrays. For each place of the schema a hint keeps the
// JSON types the schema admits there and the OpenAPI "xml" settings found there: name, attribute,
// wrapped ("prefix" and "namespace" are not kept). Places are named by hint paths built from
// property names, so that the converter can rebuild them from element names:
//
//   the schema itself                        ""
//   property N of the schema at P            N, or P "/" N
//   "items" of the schema at P               "[]", or P "/[]"
//   object "additionalProperties" at P       "*", or P "/*"
//   element I of "allOf"/"anyOf"/"oneOf"     K "/" I, or P "/" K "/" I  (K the keyword)
//
// Names are used as written ("/" inside a property name is not escaped).
//
// The hints are collected from a schema by the document loader; this type only holds them, and
// adds one derived index for the converter: the places whose XML name differs from their property
// name. A hint at P "/" N carrying the name M says that property N of P travels as the element
// (or, with attribute set, the attribute) M; an unwrapped array property N whose items carry the
// name M travels as a run of elements M. renamed_element / renamed_attribute answer "which
// property of P does the XML name M stand for". Property names holding "/" cannot be told apart
// from deeper paths and are not indexed.
//
// Built once, immutable afterwards; copies share the same maps (a copy costs one reference count),
// and any number of threads may read one XmlHints at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumivore::xml {

struct XmlHint {
  std::optional<std::string> name = std::nullopt;  // "xml"."name" when it is a string
  bool attribute = false;                          // "xml"."attribute" when it is a boolean, else false
  bool wrapped = false;                            // "xml"."wrapped" when it is a boolean, else false
  std::uint8_t types = 0;                          // JsonTypeSet bits of the schema's "type"; 0 when it names none

  // Whether the hint is worth storing: a name, attribute or wrapped true, or some type.
  bool says_something() const noexcept { return name.has_value() || attribute || wrapped || types != 0; }
  friend bool operator==(const XmlHint&, const XmlHint&) = default;
};

class XmlHints {
 public:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
  };
  using Map = std::unordered_map<std::string, XmlHint, Hash, std::equal_to<>>;

  // A place found by its XML name: its hint path and the property name that keys it in JSON.
  struct Renamed {
    std::string_view path;
    std::string_view key;
  };

  XmlHints() = default;  // no hints
  explicit XmlHints(Map map);

  // The hint at `path`, or nullptr.
  const XmlHint* find(std::string_view path) const;

  // The property of the place `parent` that travels as the element (attribute) named `xml_name`,
  // when the hints rename one to it; nullopt otherwise.
  std::optional<Renamed> renamed_element(std::string_view parent, std::string_view xml_name) const;
  std::optional<Renamed> renamed_attribute(std::string_view parent, std::string_view xml_name) const;

  // The length of the longest hint path: a place whose path is longer has no hint, and neither has
  // anything below it, so readers need not build such paths at all.
  std::size_t longest_path() const noexcept { return data_ ? data_->longest_path : 0; }

  std::size_t size() const noexcept { return data_ ? data_->hints.size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  // Every hint, in no particular order.
  const Map& all() const;

 private:
  struct Rename {
    std::string path;
    std::string key;
    bool by_items;  // found through the items' name of an unwrapped array
  };
  using RenameMap = std::unordered_map<std::string, Rename, Hash, std::equal_to<>>;  // by XML name
  struct Renames {
    RenameMap elements;
    RenameMap attributes;
  };
  using RenameIndex = std::unordered_map<std::string, Renames, Hash, std::equal_to<>>;  // by parent path
  struct Data {
    Map hints;
    RenameIndex renames;
    std::size_t longest_path = 0;
  };
  std::optional<Renamed> renamed(std::string_view parent, std::string_view xml_name, bool attribute) const;

  std::shared_ptr<const Data> data_;
};

}  // namespace lumivore::xml
