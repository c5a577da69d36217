// How rpm 4.18 reads text that the spec writer made from outside input,
// reduced to what could change the file's meaning: its reader joins lines
// while a "%{", "%(" or "%[" is open (a backslash hides the character after
// it from that count), then expands macros ("%%" is "%"), then looks for
// section names and %if/%include at the start of the line, past blanks.
#pragma once

#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace quarnel::fuzz {

/// The counts of rpm's line reader over one buffer.
struct RpmOpenCounts {
  int braces = 0, parens = 0, brackets = 0;
  bool open() const { return braces || parens || brackets; }
};

inline RpmOpenCounts rpmOpenCounts(std::string_view buffer) {
  RpmOpenCounts n;
  for (size_t p = 0; p < buffer.size(); ++p) {
    char next = p + 1 < buffer.size() ? buffer[p + 1] : '\0';
    switch (buffer[p]) {
      case '\\':
        if (next != '\0') ++p;
        break;
      case '%':
        if (next == '{') ++p, ++n.braces;
        else if (next == '(') ++p, ++n.parens;
        else if (next == '[') ++p, ++n.brackets;
        else if (next == '%') ++p;
        break;
      case '{': if (n.braces > 0) ++n.braces; break;
      case '}': if (n.braces > 0) --n.braces; break;
      case '(': if (n.parens > 0) ++n.parens; break;
      case ')': if (n.parens > 0) --n.parens; break;
      case '[': if (n.brackets > 0) ++n.brackets; break;
      case ']': if (n.brackets > 0) --n.brackets; break;
      default: break;
    }
  }
  return n;
}

/// Text written for rpm, expanded: "%%" is "%", "%{?nil}" is nothing; any
/// other "%" would start a macro and makes `ok` false.
inline std::string rpmExpandEscaped(std::string_view text, bool& ok) {
  std::string out;
  ok = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
    } else if (text.substr(i, 2) == "%%") {
      out += '%';
      ++i;
    } else if (text.substr(i, 7) == "%{?nil}") {
      i += 6;
    } else {
      ok = false;
      out += '%';
    }
  }
  return out;
}

inline bool isRpmBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

/// Whether rpm could take the expanded line for a section or a directive.
inline bool startsDirective(std::string_view expandedLine) {
  size_t i = 0;
  while (i < expandedLine.size() && isRpmBlank(expandedLine[i])) ++i;
  return i < expandedLine.size() && expandedLine[i] == '%';
}

/// Checks escaped outside text as rpm reads it, line by line: no line
/// leaves a macro open, no macro in it, no line that starts a directive.
/// Returns the text as rpm makes of it.
inline std::string checkRpmText(std::string_view escaped, std::string_view what) {
  std::string expandedAll;
  bool first = true;
  for (std::string_view line : linesOf(escaped)) {
    check(!rpmOpenCounts(line).open(), std::string(what) + ": no line leaves a macro open for rpm's reader",
          shown(line));
    bool ok = true;
    std::string expanded = rpmExpandEscaped(line, ok);
    check(ok, std::string(what) + ": outside text starts no macro", shown(line));
    check(!startsDirective(expanded), std::string(what) + ": no line starts a section or directive",
          shown(expanded));
    if (!first) expandedAll += '\n';
    first = false;
    expandedAll += expanded;
  }
  return expandedAll;
}

}  // namespace quarnel::fuzz
