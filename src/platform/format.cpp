/*
 * Prepares strings for output and offers the trimming, splitting, case and joining helpers that go
 * with it. The functions that care about characters read them through runeAt, which reports an
 * invalid byte as rune -1 with length 1, so their loops move forward on any input. The other
 * helpers work on bytes or ASCII letters. There is no shared state, but the functions that return
 * string views point into the caller's text, which must outlive them.
 */
#include "platform/format.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

namespace quarnel {
namespace {

// Lower-case digits, for the escapes of quote and terminalSafe; escapeUrlPath formats its own in
// upper case.
constexpr char kHex[] = "0123456789abcdef";

// One rune of `s`, or -1 with a length of 1 for a byte that does not start
// a valid UTF-8 sequence. Overlong forms, surrogates and values above
// U+10FFFF are invalid, as in Go.
int32_t decodeRune(std::string_view s, size_t& length) {
  utf8proc_int32_t rune = -1;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                        static_cast<utf8proc_ssize_t>(s.size()), &rune);
  // Set before the checks, so that each failing return leaves a length of 1 and the caller skips
  // just the one bad byte.
  length = 1;
  if (n <= 0 || rune < 0) return -1;
  // The shortest form is required: two bytes for a value below 0x80, three for one below 0x800 or
  // four for one below 0x10000 are overlong.
  const bool overlong = (n > 1 && rune < 0x80) || (n > 2 && rune < 0x800) || (n > 3 && rune < 0x10000);
  if (overlong || (rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) return -1;
  length = static_cast<size_t>(n);
  return rune;
}

// The rune at s[pos] and its length in bytes; -1 with a length of 1 for a
// byte that does not start a valid UTF-8 sequence. ASCII needs no decoding.
int32_t runeAt(std::string_view s, size_t pos, size_t& length) {
  // `pos` must be below s.size(); the callers' loops check that first.
  const auto byte = static_cast<unsigned char>(s[pos]);
  length = 1;
  return byte < 0x80 ? byte : decodeRune(s.substr(pos), length);
}

// The White_Space code points, as Go's unicode.IsSpace knows them.
bool isSpace(int32_t rune) {
  switch (rune) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

// The length in bytes of the white-space character at s[pos], or 0 when
// none starts there.
size_t spaceLengthAt(std::string_view s, size_t pos) {
  size_t length = 1;
  // An invalid byte has rune -1, which is no space, so it counts as ordinary text.
  return isSpace(runeAt(s, pos, length)) ? length : 0;
}

bool isNumber(int32_t rune) {
  // Keeps the -1 of an invalid byte away from the category lookup.
  if (rune < 0) return false;
  const auto category = utf8proc_category(rune);
  // Wider than 0-9: digits of other scripts, letter-like numbers such as Roman numeral characters,
  // and others such as superscript two count too.
  return category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_NL || category == UTF8PROC_CATEGORY_NO;
}

// Go's notion of printable: letters, marks, numbers, punctuation, symbols
// and the ASCII space; no other space, no format or control character.
bool isPrint(int32_t rune) {
  if (rune == ' ') return true;
  switch (utf8proc_category(rune)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

// Writes exactly `digits` hex digits, highest first and padded with zeros: 0x7 with 2 digits gives
// "07". Bits above those digits are dropped.
void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

void appendEscaped(std::string& out, int32_t rune, std::string_view encoded) {
  // Must come before the isPrint test, as both characters are printable and would otherwise go out
  // without their backslash.
  if (rune == '"' || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (isPrint(rune)) {
    out.append(encoded);
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  const auto value = static_cast<uint32_t>(rune);
  if (rune < ' ' || rune == 0x7F) {
    out += "\\x";
    appendHex(out, value, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, value, 4);
  } else {
    out += "\\U";
    appendHex(out, value, 8);
  }
}

}  // namespace

// Builds a double-quoted string in the style of Go's %q: printable characters stay as they are,
// the rest become escapes.
std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    size_t length = 1;
    int32_t rune = runeAt(s, 0, length);
    if (rune < 0) {
      // The byte itself is shown, as there is no rune for it: a lone 0xFF becomes \xff.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s.front()), 2);
    } else {
      appendEscaped(out, rune, s.substr(0, length));
    }
    s.remove_prefix(length);
  }
  out.push_back('"');
  return out;
}

// Returns the text unchanged if each character is printable, and otherwise the whole of it quoted.
// A quote or backslash alone does not cause quoting, but a line feed or an invalid byte does.
std::string terminalText(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    size_t length = 1;
    const int32_t rune = runeAt(s, pos, length);
    if (rune < 0 || !isPrint(rune)) return quote(s);
    pos += length;
  }
  return std::string(s);
}

namespace {

// The control character or stray byte at `pos` and its length, or 0 when
// what stands there may reach a terminal.
size_t terminalControlAt(std::string_view s, size_t pos, int32_t& rune) {
  size_t length = 1;
  rune = runeAt(s, pos, length);
  // `rune` stays -1 here, which is how terminalSafe tells a stray byte from a decoded control
  // character.
  if (rune < 0) return 1;
  // Covers U+0000 to U+001F, so line feed and tab too, then DEL and the controls U+0080 to U+009F,
  // which take two bytes in UTF-8.
  if (rune < 0x20 || (rune >= 0x7f && rune < 0xa0)) return length;
  return 0;
}

// Used where terminalControlAt returned 0, since that result does not say how far to step over the
// harmless character.
size_t safeLengthAt(std::string_view s, size_t pos) {
  size_t length = 1;
  runeAt(s, pos, length);
  return length;
}

}  // namespace

bool isTerminalSafe(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    int32_t rune = 0;
    if (terminalControlAt(s, pos, rune) != 0) return false;
    pos += safeLengthAt(s, pos);
  }
  return true;
}

// Unlike quote, adds no surrounding quotes and leaves backslashes, quotes and unprintable
// characters other than controls as they are.
std::string terminalSafe(std::string_view s) {
  if (isTerminalSafe(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t pos = 0; pos < s.size();) {
    int32_t rune = 0;
    const size_t control = terminalControlAt(s, pos, rune);
    if (control == 0) {
      const size_t length = safeLengthAt(s, pos);
      out.append(s.substr(pos, length));
      pos += length;
      continue;
    }
    if (rune >= 0x80) {
      out += "\\u";
      appendHex(out, static_cast<uint32_t>(rune), 4);
    } else {
      out += "\\x";
      appendHex(out, rune < 0 ? static_cast<unsigned char>(s[pos]) : static_cast<uint32_t>(rune), 2);
    }
    pos += control;
  }
  return out;
}

// Items are parted by a space, as Go prints a string slice with %q: ["a" "b"]. An empty list gives
// [].
std::string quoteList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += quote(items[i]);
  }
  return out + "]";
}

std::string plainList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out + "]";
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const size_t n = spaceLengthAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  // A byte of a character is never the first byte of a space, so the scan
  // may step over the other characters byte by byte.
  size_t end = begin;
  for (size_t pos = begin; pos < s.size();) {
    const size_t n = spaceLengthAt(s, pos);
    pos += n == 0 ? 1 : n;
    if (n == 0) end = pos;
  }
  return s.substr(begin, end - begin);
}

// Runs of white space count as one separator and those at the ends are skipped, so no word is
// empty; a blank text gives no words.
std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < s.size()) {
    if (size_t n = spaceLengthAt(s, pos)) {
      pos += n;
      continue;
    }
    const size_t start = pos;
    while (pos < s.size() && spaceLengthAt(s, pos) == 0) ++pos;
    words.push_back(s.substr(start, pos - start));
  }
  return words;
}

// Unlike splitFields, keeps empty pieces: "a,,b" gives three and "a," gives two. An empty text
// gives one empty piece, so the result is never empty.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t at = text.find(sep);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// Returns the rest of the text from its first number character: "v1.2" gives "1.2". Without one
// the view is empty.
std::string_view fromFirstNumber(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    size_t length = 1;
    if (isNumber(runeAt(s, pos, length))) return s.substr(pos);
    pos += length;
  }
  return {};
}

std::string toLowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    size_t length = 1;
    const int32_t rune = runeAt(s, pos, length);
    // The -1 of an invalid byte passes this test too, which keeps it out of utf8proc_encode_char.
    if (rune < 0x80) {
      // ASCII, or a byte that is no valid UTF-8: kept but for A-Z.
      out += toLowerAscii(s[pos]);
    } else {
      utf8proc_uint8_t buf[4];
      // The lower-case form may take a different number of bytes, so `n` gives the output length
      // while `length` still advances the input.
      const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(rune), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    pos += length;
  }
  return out;
}

// Leaves bytes outside A-Z alone whatever the locale, so the bytes of a multibyte character
// survive.
char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toLowerAscii(c);
  return out;
}

// Ignores case for ASCII letters only; other bytes must match exactly. An empty prefix matches any
// text.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (toLowerAscii(s[i]) != toLowerAscii(prefix[i])) return false;
  }
  return true;
}

bool equalNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

std::string joinedWithAnd(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The last item gets " and ", those between a comma: "a, b and c". Two items give "a and b".
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// Works byte by byte, so a two-byte character gives two escapes. "%" is not among the kept
// characters and becomes %25, so text that is already escaped is escaped again. Without keepSlash,
// "/" becomes %2F.
std::string escapeUrlPath(std::string_view s, bool keepSlash) {
  static constexpr std::string_view kept = "-._~!$&'()*+,;=:@";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       kept.find(c) != std::string_view::npos || (keepSlash && c == '/');
    out += plain ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return out;
}

std::string columnsText(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length; the widths grow to fit the longest.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      if (i + 1 == row.size()) break;
      // Pads to the column width plus two spaces: with a width of 3, the cell "a" is followed by 3
      // - 1 + 2 = 4 spaces. The last cell of a row is not padded, so no line gets padding at its
      // end.
      out.append(widths[i] - row[i].size() + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace quarnel
