// Escaping of texts for the HTML report.
//
// Nothing that comes from the caller, the document or the recorded traffic is trusted as markup:
// every such text reaches the page through one of these two functions. Both append to the page in
// place, copying each run without a character to replace in one step; neither fails.
//
//   escape_html_text (element content):  "&" "&amp;", "<" "&lt;", ">" "&gt;", U+00A0 "&nbsp;"
//   escape_html_attribute (values the writers always put in double quotes):
//                                        "\"" "&quot;", "&" "&amp;", "<" "&lt;", ">" "&gt;"
//   both:                                NUL (U+0000) U+FFFD, so the page never holds a raw NUL
//
// Every other character is copied unchanged (quotes in content, the single quote and U+00A0 in
// attributes). The texts are UTF-8; replacements only ever match whole characters, since every byte
// they look for is ASCII or the two-byte sequence of U+00A0. Escaping is not idempotent by design:
// "&amp;" becomes "&amp;amp;".
#pragma once

#include <string>
#include <string_view>

namespace lumivore::reports {

void escape_html_text(std::string_view text, std::string& out);
void escape_html_attribute(std::string_view text, std::string& out);

}  // namespace lumivore::reports
