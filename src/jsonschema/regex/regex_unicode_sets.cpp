#include "jsonschema/regex/regex_unicode_sets.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "core/ascii.h"
#include "core/utf8.h"

namespace lumivore::regex {

namespace {

// Every scalar value once, in order, as UTF-8 (about 4.3 MB; built per computed set, then freed).
std::string all_scalar_values() {
  std::string text;
  text.reserve(4 * 0x110000);
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    if (c == 0xD800) c = 0xE000;
    append_utf8(text, c);
  }
  return text;
}

// The code point of the last character that ends at byte `end` of valid UTF-8 `text`.
char32_t last_code_point_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && is_utf8_continuation(static_cast<unsigned char>(text[start]))) --start;
  char32_t c = 0;
  decode_utf8(text, start, c);
  return c;
}

std::vector<CodeRange> scan_escape(pcre2_code* code) {
  std::vector<CodeRange> ranges;
  const std::string subject = all_scalar_values();
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // a failure just leaves the interpreter in charge
  pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
  if (md == nullptr) throw std::bad_alloc();
  PCRE2_SIZE offset = 0;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  while (offset < subject.size() &&
         pcre2_match(code, text, subject.size(), offset, PCRE2_NO_UTF_CHECK, md, nullptr) > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    std::size_t pos = ov[0];
    char32_t first = 0;
    decode_utf8(subject, pos, first);
    const char32_t last = last_code_point_before(subject, ov[1]);
    // The text skips the surrogates, so one run may straddle them; the set must not contain them.
    if (first < 0xD800 && last > 0xDFFF) {
      ranges.push_back({first, 0xD7FF});
      ranges.push_back({0xE000, last});
    } else {
      ranges.push_back({first, last});
    }
    offset = ov[1];
  }
  pcre2_match_data_free(md);
  normalize_ranges(ranges);
  return ranges;
}

// Distinct escapes are few: property names are a closed list (scripts, categories, binary
// properties, with their sc=/scx= forms, a few hundred), and spellings are folded below. The bound is
// a last guard on memory; past it, sets are computed and not kept.
constexpr std::size_t kMaxCachedSets = 4096;

std::mutex g_cache_mutex;
std::map<std::string, CodePointSet, std::less<>>& cache() {
  static auto* sets = new std::map<std::string, CodePointSet, std::less<>>();  // never destroyed
  return *sets;
}

// PCRE2 matches property names loosely (letter case, spaces, "_" and "-" do not count); the cache
// key does the same, so that spellings of one name share one entry and cannot flood the cache.
std::string loose_escape(std::string_view escape) {
  std::string key;
  key.reserve(escape.size());
  const bool property = escape.size() > 3 && escape[2] == '{';
  for (std::size_t i = 0; i < escape.size(); ++i) {
    char c = escape[i];
    if (property && i > 2) {
      if (c == ' ' || c == '_' || c == '-') continue;
      c = ascii_lower(c);
    }
    key.push_back(c);
  }
  return key;
}

}  // namespace

CodePointSet pcre2_escape_code_points(std::string_view escape) {
  const std::string key = loose_escape(escape);
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  auto& sets = cache();
  if (auto it = sets.find(key); it != sets.end()) return it->second;

  std::string pattern = key;
  pattern += '+';
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C, &error, &error_offset, nullptr);
  if (code == nullptr) return nullptr;
  CodePointSet set;
  try {
    set = std::make_shared<const std::vector<CodeRange>>(scan_escape(code));
  } catch (...) {
    pcre2_code_free(code);
    throw;
  }
  pcre2_code_free(code);
  if (sets.size() < kMaxCachedSets) sets.emplace(key, set);
  return set;
}

namespace {

// Long general-category names of Unicode (PropertyValueAliases.txt) and their short forms.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kCategoryNames{{
    {"Cased_Letter", "LC"},
    {"Close_Punctuation", "Pe"},
    {"Combining_Mark", "M"},
    {"Connector_Punctuation", "Pc"},
    {"Control", "Cc"},
    {"Currency_Symbol", "Sc"},
    {"Dash_Punctuation", "Pd"},
    {"Decimal_Number", "Nd"},
    {"Enclosing_Mark", "Me"},
    {"Final_Punctuation", "Pf"},
    {"Format", "Cf"},
    {"Initial_Punctuation", "Pi"},
    {"Letter", "L"},
    {"Letter_Number", "Nl"},
    {"Line_Separator", "Zl"},
    {"Lowercase_Letter", "Ll"},
    {"Mark", "M"},
    {"Math_Symbol", "Sm"},
    {"Modifier_Letter", "Lm"},
    {"Modifier_Symbol", "Sk"},
    {"Nonspacing_Mark", "Mn"},
    {"Number", "N"},
    {"Open_Punctuation", "Ps"},
    {"Other", "C"},
    {"Other_Letter", "Lo"},
    {"Other_Number", "No"},
    {"Other_Punctuation", "Po"},
    {"Other_Symbol", "So"},
    {"Paragraph_Separator", "Zp"},
    {"Private_Use", "Co"},
    {"Punctuation", "P"},
    {"Separator", "Z"},
    {"Space_Separator", "Zs"},
    {"Spacing_Mark", "Mc"},
    {"Surrogate", "Cs"},
    {"Symbol", "S"},
    {"Titlecase_Letter", "Lt"},
    {"Unassigned", "Cn"},
    {"Uppercase_Letter", "Lu"},
}};

}  // namespace

std::string pcre2_property_name(std::string_view ecma_name) {
  std::string_view name = ecma_name;
  bool category_prefix = false;
  for (std::string_view prefix : {std::string_view("General_Category="), std::string_view("gc=")}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      category_prefix = true;
      break;
    }
  }
  for (const auto& [long_name, short_name] : kCategoryNames) {
    if (name == long_name || name == short_name) return std::string(short_name);
  }
  // A prefixed value that is no category ("gc=Greek") stays as written, so that PCRE2 refuses it as
  // ECMA-262 would; an unprefixed unknown name may be a script or a binary property: PCRE2 decides.
  return std::string(category_prefix ? ecma_name : name);
}

}  // namespace lumivore::regex
