/*
 * Splits serialized parameter values into JSON arrays and objects by their OpenAPI style or
 * Swagger collection format. One piece iterator cuts text at a single delimiter and keeps empty
 * pieces. Arrays coerce each piece to a scalar with item hints derived from the schema's items.
 * Objects are built from alternating name,value pieces or from name=value pairs, and their values
 * stay strings. Path styles first strip their label or matrix prefix; exploded form values and the
 * multi format stay one raw string.
 */
#include "openapi/decode/delimited_values.h"

#include <algorithm>
#include <vector>

#include "kwtally/schema_ref.h"
#include "openapi/model/schema_inspection.h"

namespace lumivore::openapi {

namespace {

// Calls `visit` with every piece of `text` cut at `delimiter`, empty pieces included.
template <typename Visit>
void for_each_piece(std::string_view text, char delimiter, Visit&& visit) {
  // For example, "a,,b" at ',' visits "a", "", "b", and an empty text visits one empty piece.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

JsonValue collect_strings(std::string_view text, char delimiter) {
  std::vector<JsonValue> items;
  // One slot per delimiter plus one is exactly the number of pieces visited.
  items.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
  for_each_piece(text, delimiter, [&](std::string_view piece) { items.push_back(JsonValue::string(piece)); });
  return JsonValue::array(std::move(items));
}

// The text after the first "=", or nullopt without one.
std::optional<std::string_view> after_first_equals(std::string_view text) noexcept {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return text.substr(eq + 1);
}

char collection_delimiter(StyleCode code) noexcept {
  switch (code) {
    case StyleCode::ssv:
      return ' ';
    case StyleCode::tsv:
      return '\t';
    case StyleCode::pipes:
      return '|';
    // Comma covers csv and every other style code.
    default:
      return ',';
  }
}

// Matrix arrays keep their items as Strings.
JsonValue matrix_array(std::string_view text, bool explode) {
  // Without explode, "name=a,b" gives ["a","b"] and a text without '=' gives []. With explode,
  // "x=a;x=b" gives ["a","b"], and pieces without '=' are dropped.
  if (!explode) {
    std::optional<std::string_view> values = after_first_equals(text);
    if (!values) return JsonValue::array();
    return collect_strings(*values, ',');
  }
  std::vector<JsonValue> items;
  for_each_piece(text, ';', [&](std::string_view piece) {
    if (std::optional<std::string_view> value = after_first_equals(piece)) items.push_back(JsonValue::string(*value));
  });
  return JsonValue::array(std::move(items));
}

}  // namespace

DecodingHints split_item_hints(const JsonValue& schema, const DecodingHints& whole, const JsonValue& root) {
  // `storage` lives only for this call, so only the hints of the result are returned.
  JsonValue storage;
  return item_schema_types(schema, whole, root, storage).hints;
}

ItemSchema item_schema_types(const JsonValue& schema, const DecodingHints& whole, const JsonValue& root,
                             JsonValue& storage) {
  const JsonValue& resolved = decoding_schema(schema, root, storage);
  // A non-object schema, or one without "items", falls back to the empty schema. A found items
  // schema is followed through its local $refs against root.
  const JsonValue* items = resolved.is_object() ? resolved.find("items") : nullptr;
  items = items != nullptr ? &kwtally::follow_local_refs(*items, root) : &empty_schema();
  ItemSchema result{whole, items};
  TypeSetResult types = effective_schema_type(*items, root);
  if (types) {
    // A split piece is a scalar, so the array and object bits are cleared. A set of string and
    // array leaves string, which also turns numeric_string on.
    result.hints.types = {
        static_cast<std::uint8_t>(types.value().bits & ~(JsonTypeSet::kArray | JsonTypeSet::kObject))};
    result.hints.numeric_string =
        is_numeric_string_schema(*items, root) || result.hints.types.contains(JsonTypeSet::kString);
  } else {
    // When no type can be worked out, every scalar type is allowed and numeric strings are read.
    result.hints.types = {JsonTypeSet::kNull | JsonTypeSet::kBoolean | JsonTypeSet::kInteger | JsonTypeSet::kNumber |
                          JsonTypeSet::kString};
    result.hints.numeric_string = true;
  }
  return result;
}

JsonValue split_and_coerce_items(std::string_view text, const DecodingHints& hints, SplitMode mode,
                                 const JsonValue& schema, const JsonValue& root) {
  // An exploded value is not split here; the text is returned as one string.
  if (hints.explode) return JsonValue::string(text);
  char delimiter;
  switch (hints.style) {
    case StyleCode::form:
      // A non-exploded form object reads alternating names and values: "R,100,G,200" gives
      // {"R":"100","G":"200"}.
      if (mode == SplitMode::object) return split_comma_values(text);
      delimiter = ',';
      break;
    case StyleCode::space_delimited:
      delimiter = ' ';
      break;
    case StyleCode::pipe_delimited:
      delimiter = '|';
      break;
    default:  // deepObject
      return JsonValue::string(text);
  }
  return split_items(text, delimiter, split_item_hints(schema, hints, root));
}

JsonValue split_path_value(std::string_view text, const DecodingHints& hints, SplitMode mode, const JsonValue& schema,
                           const JsonValue& root) {
  const StyleCode style = hints.style;
  // Every leading '.' of a label value, or every leading ';' of a matrix value, is removed before
  // splitting.
  if (style == StyleCode::label) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  } else if (style == StyleCode::matrix) {
    while (!text.empty() && text.front() == ';') text.remove_prefix(1);
  }
  if (style == StyleCode::matrix) {
    if (mode == SplitMode::array) return matrix_array(text, hints.explode);
    // An exploded matrix object reads "R=100;G=200". Otherwise "color=R,100,G,200" drops the name
    // and reads the rest as alternating pairs, and a text without '=' gives {}.
    if (hints.explode) return split_name_value_pairs(text, ';');
    std::optional<std::string_view> values = after_first_equals(text);
    return values ? split_comma_values(*values) : JsonValue::object();
  }
  if (mode == SplitMode::array) return split_items(text, ',', split_item_hints(schema, hints, root));
  if (!hints.explode) return split_comma_values(text);
  // Exploded label objects separate pairs with '.', other styles with ','. For example,
  // "R=100,G=200" gives {"R":"100","G":"200"}.
  return split_name_value_pairs(text, style == StyleCode::label ? '.' : ',');
}

JsonValue split_by_collection_format(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                                     const JsonValue& root) {
  return split_items(text, collection_delimiter(hints.style), split_item_hints(schema, hints, root));
}

JsonValue split_and_coerce_items_for_form(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                                          const JsonValue& root) {
  // The multi format is not split; the text stays one string.
  if (hints.style == StyleCode::multi) return JsonValue::string(text);
  return split_items(text, collection_delimiter(hints.style), split_item_hints(schema, hints, root));
}

JsonValue split_items(std::string_view text, char delimiter, const DecodingHints& item_hints) {
  std::vector<JsonValue> items;
  items.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
  for_each_piece(text, delimiter, [&](std::string_view piece) {
    // A piece the hints cannot read as a scalar is kept as its string.
    std::optional<JsonValue> scalar = read_scalar(piece, item_hints);
    items.push_back(scalar ? std::move(*scalar) : JsonValue::string(piece));
  });
  return JsonValue::array(std::move(items));
}

JsonValue split_comma_values(std::string_view text) {
  std::vector<JsonMember> members;
  std::optional<std::string_view> name;
  for_each_piece(text, ',', [&](std::string_view piece) {
    // Pieces alternate between name and value, and a last name without a value is dropped: "a,1,b"
    // gives {"a":"1"}.
    if (!name) {
      name = piece;
    } else {
      members.push_back({std::string(*name), JsonValue::string(piece)});
      name.reset();
    }
  });
  return JsonValue::object(std::move(members));
}

JsonValue split_name_value_pairs(std::string_view text, char separator) {
  std::vector<JsonMember> members;
  for_each_piece(text, separator, [&](std::string_view piece) {
    const std::size_t eq = piece.find('=');
    // Pieces without '=' are skipped. The name ends at the first '=', so "a=b=c" gives
    // {"a":"b=c"}.
    if (eq != std::string_view::npos)
      members.push_back({std::string(piece.substr(0, eq)), JsonValue::string(piece.substr(eq + 1))});
  });
  return JsonValue::object(std::move(members));
}

}  // namespace lumivore::openapi
