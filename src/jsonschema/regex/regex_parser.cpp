// A recursive-descent parser. Recursion follows group nesting only, and that is capped at
// kMaxRegexNesting, so the stack use is bounded whatever the input. Failures unwind by a private
// exception type that never leaves parse_regex.
#include "jsonschema/regex/regex_parser.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "jsonschema/regex/regex_unicode_sets.h"
#include "jsonschema/regex/utf16_surrogates.h"

namespace lumivore::regex {

namespace {

// Carries a parse failure from any depth of the recursion up to parse_regex, the one place that
// catches it and turns it into the error result.
struct Failure {
  RegexParseError error;
};

// Flags in force at a point of the pattern. Each group parses with its own copy, so flags set
// inside "(?i:...)" end at its ")". A flag-only group such as "(?i)" writes its flags back into
// the enclosing copy, so they hold for the rest of that group.
struct Flags {
  bool caseless = false;
  bool multiline = false;
  bool dotall = false;
};

// Upper bound for each number in a {m,n} quantifier. The bound is checked after every digit, so
// the uint64 accumulator never grows past 655359 before "{65536}" is refused at its last digit.
constexpr std::uint32_t kMaxRepeatBound = 65535;

// One class item: a single character, or a set (from \d, \p{..}, ...).
struct ClassItem {
  // When is_set is true, `set` holds the normalised ranges of an escape such as \d and `c` is
  // unused. Otherwise `c` is the single code point.
  bool is_set = false;
  char32_t c = 0;
  std::vector<CodeRange> set;
};

// Appends nodes to tree_ as their parsing finishes. A parent is pushed only after its children, so
// every child index is smaller than its parent's. pos_ is the one cursor that every parse_* method
// advances.
class Parser {
 public:
  explicit Parser(std::string_view pattern) : p_(pattern) {}

  RegexTree run() {
    // The length limit is tested before any parsing, so an oversized pattern costs no parse work.
    if (p_.size() > kMaxRegexPatternBytes) {
      fail(RegexParseErrorKind::too_large, 0, fmt::format("pattern longer than {} bytes", kMaxRegexPatternBytes));
    }
    Flags flags;
    tree_.root = parse_alternation(flags, 0);
    // The top-level alternation stops only at the end or at a ")" that no group consumed, so any
    // byte left over is a stray ")". For example, "a)b" stops at offset 1.
    if (pos_ < p_.size()) fail(RegexParseErrorKind::syntax, pos_, "unmatched )");
    return std::move(tree_);
  }

 private:
  // All three helpers throw and never return, so a switch case that calls one needs no break.
  [[noreturn]] void fail(RegexParseErrorKind kind, std::size_t offset, std::string message) {
    throw Failure{RegexParseError{kind, offset, std::move(message)}};
  }
  [[noreturn]] void syntax(std::size_t offset, std::string message) {
    fail(RegexParseErrorKind::syntax, offset, std::move(message));
  }
  [[noreturn]] void unsupported(std::size_t offset, std::string message) {
    fail(RegexParseErrorKind::unsupported, offset, std::move(message));
  }

  bool at_end() const { return pos_ >= p_.size(); }
  // peek gives '\0' past the end. That value matches none of the syntax characters compared
  // against it, and has(n) tells whether a byte n ahead exists.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : '\0'; }
  bool has(std::size_t ahead) const { return pos_ + ahead < p_.size(); }

  // The range count is a running total over every class node in the pattern, not a per-class
  // count.
  RegexNodeIndex push(RegexNode node) {
    if (node.kind == RegexNodeKind::character_class) {
      class_ranges_ += node.ranges.size();
      if (class_ranges_ > kMaxRegexClassRanges) {
        fail(RegexParseErrorKind::too_large, pos_, fmt::format("more than {} class ranges", kMaxRegexClassRanges));
      }
    }
    tree_.nodes.push_back(std::move(node));
    return static_cast<RegexNodeIndex>(tree_.nodes.size() - 1);
  }

  RegexNodeIndex push_class(std::vector<CodeRange> ranges) {
    RegexNode n;
    n.kind = RegexNodeKind::character_class;
    n.ranges = std::move(ranges);
    return push(std::move(n));
  }

  RegexNodeIndex push_assertion(AssertionKind kind) {
    RegexNode n;
    n.kind = RegexNodeKind::assertion;
    n.assertion = kind;
    return push(std::move(n));
  }

  // Decodes one whole code point at pos_ and moves past it. Malformed UTF-8 ends the parse with
  // invalid_utf8.
  char32_t next_char() {
    char32_t c = 0;
    if (!decode_utf8(p_, pos_, c)) fail(RegexParseErrorKind::invalid_utf8, pos_, "invalid UTF-8 in pattern");
    return c;
  }

  // alternation := concatenation ("|" concatenation)*
  // `flags` belongs to the enclosing group: flag-only groups change it for everything after them.
  RegexNodeIndex parse_alternation(Flags& flags, int depth) {
    // Every branch receives the same `flags`, so a flag-only group in one branch also governs the
    // later branches. In "a(?i)b|c", the "c" is caseless.
    std::vector<RegexNodeIndex> branches;
    branches.push_back(parse_concatenation(flags, depth));
    while (peek() == '|' && !at_end()) {
      ++pos_;
      branches.push_back(parse_concatenation(flags, depth));
    }
    // A single branch is returned as it is, with no alternation node around it.
    if (branches.size() == 1) return branches[0];
    RegexNode n;
    n.kind = RegexNodeKind::alternation;
    n.children = std::move(branches);
    return push(std::move(n));
  }

  RegexNodeIndex parse_concatenation(Flags& flags, int depth) {
    std::vector<RegexNodeIndex> items;
    // Stops at "|" or ")" without consuming it; the caller decides what to do with it.
    while (!at_end() && peek() != '|' && peek() != ')') {
      const std::size_t atom_start = pos_;
      std::optional<RegexNodeIndex> atom = parse_atom(flags, depth);
      // Nothing was pushed, so no quantifier is looked for. A "*" right after "(?i)" is then read
      // as an atom and refused.
      if (!atom) continue;  // a flag-only group
      RegexNodeIndex item = *atom;
      // The quantifier is tested before merging, so a quantified character stays separate. "abc"
      // becomes one literal "abc", but in "ab*" the "b" becomes the child of a repetition that
      // follows the literal "a".
      if (auto rep = parse_quantifier()) {
        // The assertion node is already pushed at this point, but the throw discards the whole
        // tree.
        if (tree_.node(item).kind == RegexNodeKind::assertion) syntax(atom_start, "quantifier after an assertion");
        RegexNode n = std::move(*rep);
        n.children.push_back(item);
        item = push(std::move(n));
      } else if (tree_.node(item).kind == RegexNodeKind::literal && !items.empty() &&
                 tree_.node(items.back()).kind == RegexNodeKind::literal && item + 1 == tree_.nodes.size()) {
        // Consecutive characters form one literal; the new node is the last in the array.
        tree_.nodes[items.back()].literal += tree_.nodes[item].literal;
        tree_.nodes.pop_back();
        continue;
      }
      items.push_back(item);
    }
    // An empty branch or body, as in "a|" or "()", becomes a node of the default kind.
    if (items.empty()) return push(RegexNode{});
    if (items.size() == 1) return items[0];
    RegexNode n;
    n.kind = RegexNodeKind::concatenation;
    n.children = std::move(items);
    return push(std::move(n));
  }

  // A repetition node without its child, or nothing when no quantifier follows.
  std::optional<RegexNode> parse_quantifier() {
    if (at_end()) return std::nullopt;
    const std::size_t start = pos_;
    RegexNode n;
    n.kind = RegexNodeKind::repetition;
    switch (peek()) {
      case '*':
        ++pos_;
        break;
      case '+':
        ++pos_;
        n.min = 1;
        break;
      case '?':
        ++pos_;
        n.max = 1;
        break;
      case '{': {
        ++pos_;
        // Returns nothing when no digit follows. This makes "{,5}" an error, and "{3,}" leaves max
        // empty, which means no maximum.
        auto number = [&]() -> std::optional<std::uint32_t> {
          if (!is_ascii_digit(peek()) || at_end()) return std::nullopt;
          std::uint64_t v = 0;
          while (!at_end() && is_ascii_digit(peek())) {
            v = v * 10 + static_cast<std::uint64_t>(peek() - '0');
            if (v > kMaxRepeatBound) syntax(pos_, "number too big in {} quantifier");
            ++pos_;
          }
          return static_cast<std::uint32_t>(v);
        };
        auto min = number();
        if (!min) syntax(start, "a { that opens no quantifier");
        n.min = *min;
        // "{3}" gives min = max = 3. A following ",n" replaces max.
        n.max = *min;
        if (peek() == ',' && !at_end()) {
          ++pos_;
          n.max = number();
        }
        // A "{" that does not complete a quantifier is always an error here. It is never taken as
        // a literal brace, so "a{3" and "a{x}" are both refused.
        if (peek() != '}' || at_end()) syntax(start, "a { that opens no quantifier");
        ++pos_;
        // "{5,3}" is refused. Equal numbers pass.
        if (n.max && *n.max < n.min) syntax(start, "numbers out of order in {} quantifier");
        break;
      }
      default:
        return std::nullopt;
    }
    // A lazy quantifier is accepted, but a possessive one such as "a*+" is refused as unsupported.
    if (!at_end() && peek() == '?') {
      ++pos_;  // lazy: the same strings match
    } else if (!at_end() && peek() == '+') {
      unsupported(pos_, "possessive quantifier");
    }
    return n;
  }

  // Returns nothing only for a flag-only group. Every other atom pushes exactly one node.
  std::optional<RegexNodeIndex> parse_atom(Flags& flags, int depth) {
    const std::size_t start = pos_;
    const char c = peek();
    switch (c) {
      case '(':
        return parse_group(flags, depth);
      case '[':
        return parse_class(flags);
      case '.':
        ++pos_;
        if (flags.dotall) return push_class({{0, kMaxCodePoint}});
        // Without dotall, "." takes every code point except U+000A.
        return push_class({{0, 0x09}, {0x0B, kMaxCodePoint}});
      case '^':
        ++pos_;
        // Under multiline, "^" and "$" can match at line breaks, so they are recorded as `other`
        // rather than as ends of the text.
        return push_assertion(flags.multiline ? AssertionKind::other : AssertionKind::start_of_text);
      case '$':
        ++pos_;
        return push_assertion(flags.multiline ? AssertionKind::other : AssertionKind::end_of_text);
      case '\\':
        return parse_escape_atom(flags);
      // Each of these cases ends in a throw, so no case runs into the next.
      case '*':
      case '+':
      case '?':
        syntax(start, "quantifier does not follow a repeatable item");
      case '{':
        syntax(start, "a { that opens no quantifier");
      default:
        break;
    }
    // Any other byte begins a literal of one code point, which may span several UTF-8 bytes.
    RegexNode n;
    n.kind = RegexNodeKind::literal;
    append_utf8(n.literal, next_char());
    return push(std::move(n));
  }

  std::optional<RegexNodeIndex> parse_group(Flags& flags, int depth) {
    const std::size_t start = pos_;
    // The depth is checked before "(" is consumed, so the error offset points at the group itself.
    if (depth + 1 > kMaxRegexNesting) {
      fail(RegexParseErrorKind::nesting_too_deep, start, fmt::format("groups nested deeper than {}", kMaxRegexNesting));
    }
    ++pos_;  // "("
    bool capturing = true;
    // The body parses with a copy of the flags. Only a flag-only group copies it back.
    Flags inner = flags;
    if (peek() == '*' && !at_end()) unsupported(start, "(*VERB) forms are not supported");
    if (peek() == '?' && !at_end()) {
      ++pos_;
      const char k = peek();
      if (at_end()) syntax(start, "unterminated group");
      if (k == ':') {
        ++pos_;
        capturing = false;
      } else if (k == '=' || k == '!') {
        unsupported(start, "look-ahead is not supported");
      } else if (k == '<' && (peek(1) == '=' || peek(1) == '!')) {
        unsupported(start, "look-behind is not supported");
      } else if (k == '<') {
        ++pos_;
        parse_group_name('>');
      } else if (k == '\'') {
        ++pos_;
        parse_group_name('\'');
      } else if (k == 'P' && peek(1) == '<') {
        pos_ += 2;
        parse_group_name('>');
      } else if (k == 'P' && (peek(1) == '=' || peek(1) == '>')) {
        unsupported(start, "back-references and recursion are not supported");
      } else if (k == '>') {
        unsupported(start, "atomic groups are not supported");
      } else if (k == '#') {
        unsupported(start, "comments are not supported");
      } else if (k == '|' || k == '(' || k == 'R' || k == '&' || k == '+' || k == 'C' || (k >= '0' && k <= '9')) {
        unsupported(start, "branch reset, conditionals, recursion and callouts are not supported");
      } else {
        // Flags: "(?i)", "(?-s)", "(?^m)", "(?i:...)".
        bool on = true;
        bool seen_minus = false;
        // "^" first clears every flag, so "(?^m)" leaves only multiline on.
        if (peek() == '^') {
          inner = Flags{};
          ++pos_;
        }
        for (;;) {
          if (at_end()) syntax(start, "unterminated group");
          const char f = peek();
          if (f == ')' || f == ':') break;
          // Letters after "-" turn flags off. "(?i-s)" sets caseless on and dotall off. A second
          // "-" is an error.
          switch (f) {
            case 'i':
              inner.caseless = on;
              break;
            case 'm':
              inner.multiline = on;
              break;
            case 's':
              inner.dotall = on;
              break;
            case 'n':
            case 'U':
            case 'J':
              break;  // capture numbering, laziness, duplicate names: the matched strings do not change
            case 'x':
              unsupported(pos_, "extended mode (?x) is not supported");
            case '-':
              if (seen_minus) syntax(pos_, "two - in a flag group");
              seen_minus = true;
              on = false;
              break;
            default:
              syntax(pos_, "unknown group syntax");
          }
          ++pos_;
        }
        // A ")" ends a flag-only group, whose flags then govern the rest of the enclosing group. A
        // ":" instead opens a non-capturing body that alone uses them.
        if (peek() == ')') {
          ++pos_;
          flags = inner;  // a flag-only group leaves no node
          return std::nullopt;
        }
        ++pos_;  // ":"
        capturing = false;
      }
    }
    RegexNodeIndex body = parse_alternation(inner, depth + 1);
    // A missing ")" is reported at the group's "(", not at the point where parsing stopped.
    if (at_end() || peek() != ')') syntax(start, "missing )");
    ++pos_;
    RegexNode n;
    n.kind = RegexNodeKind::group;
    n.capturing = capturing;
    n.children.push_back(body);
    return push(std::move(n));
  }

  // Group names as PCRE2 takes them: a letter or "_", then word characters, 32 at most.
  void parse_group_name(char terminator) {
    // A digit is accepted only after the first character. The terminator is required and consumed,
    // so "(?<1a>" and "(?<a" are both refused.
    const std::size_t start = pos_;
    while (!at_end() && peek() != terminator) {
      const char c = peek();
      const bool ok =
          c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (pos_ > start && c >= '0' && c <= '9');
      if (!ok) syntax(pos_, "invalid character in group name");
      ++pos_;
    }
    if (at_end()) syntax(start, "unterminated group name");
    if (pos_ == start || pos_ - start > 32) syntax(start, "group name must have 1 to 32 characters");
    ++pos_;
  }

  // \b, \B, \G and \Z become `other` assertions. Only \A and \z count as the start and end of the
  // text.
  RegexNodeIndex parse_escape_atom(const Flags& flags) {
    const std::size_t start = pos_;
    if (!has(1)) syntax(start, "\\ at end of pattern");
    const char c = peek(1);
    switch (c) {
      case 'b':
      case 'B':
      case 'G':
      case 'Z':
        pos_ += 2;
        return push_assertion(AssertionKind::other);
      case 'A':
        pos_ += 2;
        return push_assertion(AssertionKind::start_of_text);
      case 'z':
        pos_ += 2;
        return push_assertion(AssertionKind::end_of_text);
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
      case 'p':
      case 'P':
        // Set escapes outside a class become a class node of their own.
        return push_class(parse_set_escape(flags.caseless));
      case 'k':
      case 'g':
        unsupported(start, "back-references are not supported");
      default:
        // \0 is not caught here; it falls through to parse_char_escape.
        if (c >= '1' && c <= '9') unsupported(start, "back-references are not supported");
        break;
    }
    RegexNode n;
    n.kind = RegexNodeKind::literal;
    // Passing false means "\b" cannot reach the backspace case; it has already been taken as an
    // assertion above.
    append_utf8(n.literal, parse_char_escape(false));
    return push(std::move(n));
  }

  // \d \D \w \W \s \S \p{..} \P{..} \pL at pos_ (the backslash); gives normalised ranges.
  std::vector<CodeRange> parse_set_escape(bool caseless) {
    const std::size_t start = pos_;
    const char c = peek(1);
    pos_ += 2;
    std::string escape;
    bool negate = false;
    switch (c) {
      case 'd':
      case 'w':
      case 's':
        escape = {'\\', c};
        break;
      case 'D':
      case 'W':
      case 'S':
        // For example, 'D' becomes 'd', with negate set.
        escape = {'\\', static_cast<char>(c - 'A' + 'a')};
        negate = true;
        break;
      default: {  // p, P
        negate = c == 'P';
        std::string name;
        if (peek() == '{' && !at_end()) {
          // The braced name runs to the first "}" after pos_, so the name itself cannot contain
          // "}".
          const std::size_t close = p_.find('}', pos_);
          if (close == std::string_view::npos) syntax(start, "malformed \\p{...}");
          name = std::string(p_.substr(pos_ + 1, close - pos_ - 1));
          pos_ = close + 1;
          if (!name.empty() && name[0] == '^') {
            // A "^" inside the braces flips the negation, so "\P{^L}" is read as "\p{L}".
            negate = !negate;
            name.erase(0, 1);
          }
          for (char ch : name) {
            if (!(is_ascii_alnum(ch) || ch == '_' || ch == '=' || ch == ':' || ch == '&' || ch == ' ' || ch == '-')) {
              fail(RegexParseErrorKind::unknown_property, start, "unknown property name");
            }
          }
          if (name.empty()) fail(RegexParseErrorKind::unknown_property, start, "empty property name");
          name = pcre2_property_name(name);
        } else if (!at_end() && ((peek() >= 'a' && peek() <= 'z') || (peek() >= 'A' && peek() <= 'Z'))) {
          // The unbraced form takes exactly one letter, so "\pLu" is \p{L} followed by the literal
          // "u".
          name = std::string(1, peek());
          ++pos_;
        } else {
          syntax(start, "malformed \\p");
        }
        escape = "\\p{" + name + "}";
        break;
      }
    }
    // The set is empty only when the escape is unknown.
    CodePointSet set = pcre2_escape_code_points(escape);
    if (!set) fail(RegexParseErrorKind::unknown_property, start, "unknown property name");
    if (!negate) return *set;
    // Some engines let (?i) widen case properties (\p{Lu} taking lower case too), which would narrow
    // \P{Lu}; the empty set stays a safe subset whatever the matcher's version does.
    if (caseless && (c == 'p' || c == 'P')) return {};
    return complement_ranges(*set);
  }

  // One character escape at pos_ (the backslash), outside or inside a class.
  char32_t parse_char_escape(bool in_class) {
    const std::size_t start = pos_;
    if (!has(1)) syntax(start, "\\ at end of pattern");
    const char c = peek(1);
    pos_ += 2;
    switch (c) {
      case 't':
        return 0x09;
      case 'n':
        return 0x0A;
      case 'v':
        return 0x0B;
      case 'f':
        return 0x0C;
      case 'r':
        return 0x0D;
      case '0':
        // "\0" alone is U+0000, but "\01" is refused.
        if (!at_end() && is_ascii_digit(peek())) unsupported(start, "octal escapes are not supported");
        return 0;
      case 'c': {
        const char l = peek();
        if (at_end() || !((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z'))) {
          syntax(start, "\\c must be followed by a letter");
        }
        ++pos_;
        // The letter's code modulo 32 gives the control character. 'J' (74) and 'j' (106) both
        // give 10, which is U+000A.
        return static_cast<char32_t>(l % 32);
      }
      case 'x': {
        if (peek() == '{' && !at_end()) return braced_hex(start);
        const int h1 = ascii_hex_value(peek());
        const int h2 = has(1) ? ascii_hex_value(peek(1)) : -1;
        // \x needs exactly two hex digits, so "\x4" and "\xG1" are refused.
        if (at_end() || h1 < 0 || h2 < 0) syntax(start, "\\x needs two hexadecimal digits");
        pos_ += 2;
        return static_cast<char32_t>(h1 * 16 + h2);
      }
      case 'u': {
        if (peek() == '{' && !at_end()) return braced_hex(start);
        char32_t unit = four_hex(start);
        if (is_high_surrogate(unit) && peek() == '\\' && peek(1) == 'u') {
          const std::size_t save = pos_;
          pos_ += 2;
          const char32_t low = four_hex(start);
          if (is_low_surrogate(low)) return join_surrogates(unit, low);
          pos_ = save;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) syntax(start, "lone surrogate");
        return unit;
      }
      case 'b':
        if (in_class) return 0x08;
        break;
      default:
        break;
    }
    // An unknown letter or digit escape such as "\q" is refused. Punctuation escapes such as "\."
    // stand for the character itself.
    if (is_ascii_alnum(c)) syntax(start, fmt::format("unknown escape \\{}", c));
    // Any other character stands for itself.
    pos_ = start + 1;
    // pos_ is set to the byte after the backslash, so a multibyte escaped character is decoded
    // whole.
    return next_char();
  }

  char32_t four_hex(std::size_t start) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = ascii_hex_value(peek());
      if (at_end() || h < 0) syntax(start, "\\u needs four hexadecimal digits");
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return v;
  }

  // "{H..}" at pos_.
  char32_t braced_hex(std::size_t start) {
    ++pos_;
    std::uint32_t v = 0;
    std::size_t digits = 0;
    while (!at_end() && ascii_hex_value(peek()) >= 0) {
      v = v * 16 + static_cast<std::uint32_t>(ascii_hex_value(peek()));
      // The bound is checked per digit, so a long digit string cannot overflow v.
      if (v > kMaxCodePoint) syntax(start, "code point above U+10FFFF");
      ++pos_;
      ++digits;
    }
    // "\x{}", "\x{41" and "\x{4G}" are all refused.
    if (digits == 0 || peek() != '}' || at_end()) syntax(start, "malformed braced escape");
    ++pos_;
    if (v >= 0xD800 && v <= 0xDFFF) syntax(start, "lone surrogate");
    return v;
  }

  ClassItem parse_class_item(bool caseless) {
    ClassItem item;
    const std::size_t start = pos_;
    // A POSIX form anywhere inside a class is refused, as it is at the class's opening.
    if (peek() == '[' && (peek(1) == ':' || peek(1) == '.' || peek(1) == '=')) {
      unsupported(start, "POSIX classes are not supported");
    }
    if (peek() == '\\') {
      if (!has(1)) syntax(start, "\\ at end of pattern");
      switch (peek(1)) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'p':
        case 'P':
          item.is_set = true;
          // A set escape inside a class adds all of its ranges, taking the same caseless rule as
          // outside.
          item.set = parse_set_escape(caseless);
          return item;
        default:
          break;
      }
      item.c = parse_char_escape(true);
      return item;
    }
    item.c = next_char();
    return item;
  }

  RegexNodeIndex parse_class(const Flags& flags) {
    const std::size_t start = pos_;
    ++pos_;  // "["
    // The matcher reads "[:", "[." and "[=" that open a class as a POSIX class out of place ("[::]",
    // "[:a:]") and refuses the pattern; refused here whether or not the rest has that shape.
    if (!at_end() && (peek() == ':' || peek() == '.' || peek() == '=')) {
      unsupported(start, "POSIX classes are not supported");
    }
    bool negated = false;
    if (peek() == '^' && !at_end()) {
      negated = true;
      ++pos_;
    }
    std::vector<CodeRange> ranges;
    for (;;) {
      if (at_end()) syntax(start, "missing terminating ] for a class");
      // A "]" right after "[" or "[^" closes the class. "[]" therefore gives no ranges and matches
      // nothing, while "[^]" is the complement of nothing, which is every code point.
      if (peek() == ']') {
        ++pos_;
        break;
      }
      const std::size_t item_start = pos_;
      ClassItem item = parse_class_item(flags.caseless);
      // A "-" before "]" is literal, so "[a-]" holds 'a' and '-'.
      const bool range_follows = peek() == '-' && has(1) && peek(1) != ']';
      if (item.is_set) {
        // A set cannot form a range bound. "[\d-z]" and "[a-\d]" are refused, as is a reversed
        // range like "[z-a]".
        if (range_follows) syntax(item_start, "invalid range in class");
        ranges.insert(ranges.end(), item.set.begin(), item.set.end());
        continue;
      }
      if (!range_follows) {
        ranges.push_back({item.c, item.c});
        continue;
      }
      ++pos_;  // "-"
      ClassItem high = parse_class_item(flags.caseless);
      if (high.is_set || high.c < item.c) syntax(item_start, "invalid range in class");
      ranges.push_back({item.c, high.c});
    }
    if (negated && flags.caseless) {
      // The matcher also removes every case variant of the listed characters; the empty set is a
      // subset of what it matches without needing case tables.
      return push_class({});
    }
    // Normalising before complementing means overlapping items, such as "[a-cb]", are merged
    // before the complement is taken.
    normalize_ranges(ranges);
    return push_class(negated ? complement_ranges(ranges) : std::move(ranges));
  }

  std::string_view p_;
  std::size_t pos_ = 0;
  // A total over the whole pattern, compared with kMaxRegexClassRanges in push.
  std::size_t class_ranges_ = 0;
  RegexTree tree_;
};

}  // namespace

RegexParseResult parse_regex(std::string_view pattern) {
  try {
    // run either returns the finished tree or throws Failure. Nothing else unwinds out of the
    // parser.
    return Parser(pattern).run();
  } catch (Failure& f) {
    return std::move(f.error);
  }
}

}  // namespace lumivore::regex
