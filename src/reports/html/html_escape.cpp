#include "reports/html/html_escape.h"

#include <cstddef>

namespace lumivore::reports {
namespace {

struct Replacement {
  std::string_view text;  // empty: the character stays
  std::size_t width = 1;  // the bytes it replaces
};

// Appends `text` to `out`, copying each run without a replacement in one step. `replacement_at(text,
// i)` says what replaces the character that starts at byte i.
template <typename ReplacementAt>
void escape(std::string_view text, std::string& out, ReplacementAt replacement_at) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Replacement replacement = replacement_at(text, i);
    if (replacement.text.empty()) continue;
    out.append(text, run, i - run);
    out.append(replacement.text);
    i += replacement.width - 1;
    run = i + 1;
  }
  out.append(text, run, text.size() - run);
}

// "&", "<" and ">", which markup gives a meaning (a character reference, a tag): replaced in content and
// attributes alike. So is NUL, which a parser would turn into U+FFFD anyway or drop, depending on
// where it stands; the page says U+FFFD itself.
Replacement markup_replacement(char c) {
  switch (c) {
    case '\0':
      return {"\xEF\xBF\xBD"};
    case '&':
      return {"&amp;"};
    case '<':
      return {"&lt;"};
    case '>':
      return {"&gt;"};
    default:
      return {};
  }
}

}  // namespace

void escape_html_text(std::string_view text, std::string& out) {
  escape(text, out, [](std::string_view in, std::size_t i) -> Replacement {
    if (in[i] == '\xC2' && i + 1 < in.size() && in[i + 1] == '\xA0') return {"&nbsp;", 2};
    return markup_replacement(in[i]);
  });
}

void escape_html_attribute(std::string_view text, std::string& out) {
  escape(text, out, [](std::string_view in, std::size_t i) -> Replacement {
    if (in[i] == '"') return {"&quot;"};
    return markup_replacement(in[i]);
  });
}

}  // namespace lumivore::reports
