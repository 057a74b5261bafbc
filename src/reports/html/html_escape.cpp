#include "reports/html/html_escape.h"

#include <cstddef>

namespace lumivore::openapi {

void escape_html_text(std::string_view text, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    std::size_t width = 1;
    switch (text[i]) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '\xC2':
        if (i + 1 < text.size() && text[i + 1] == '\xA0') {
          replacement = "&nbsp;";
          width = 2;
        }
        break;
      default:
        break;
    }
    if (replacement.empty()) continue;
    out.append(text, run, i - run);
    out.append(replacement);
    i += width - 1;
    run = i + 1;
  }
  out.append(text, run, text.size() - run);
}

void escape_html_attribute(std::string_view text, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    switch (text[i]) {
      case '"':
        replacement = "&quot;";
        break;
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      default:
        continue;
    }
    out.append(text, run, i - run);
    out.append(replacement);
    run = i + 1;
  }
  out.append(text, run, text.size() - run);
}

}  // namespace lumivore::openapi
