// HTML blocks: the text between the tags. Block-level elements and <br>
// break the line; comments, scripts and styles leave nothing.
#include "formats/markdown_render.h"

#include <array>
#include <cctype>
#include <set>

namespace quarnel::markdown {

namespace {

// Looks up a lower-case name as tagName gives it; std::less<> lets the set compare a string_view
// without building a string. "br" is listed so that htmlText needs no special case for it. A name
// not listed, the empty one included, does not break the line.
bool isBlockTag(std::string_view name) {
  static const std::set<std::string, std::less<>> kBlockTags = {
      "address", "article", "aside",  "blockquote", "br",      "center", "dd",
      "details", "div",     "dl",     "dt",         "figcaption", "figure", "footer",
      "h1",      "h2",      "h3",     "h4",         "h5",      "h6",     "header",
      "hr",      "li",      "main",   "nav",        "ol",      "p",      "pre",
      "section", "summary", "table",  "tbody",      "td",      "th",     "thead",
      "tr",      "ul"};
  return kBlockTags.contains(name);
}

// The character named by an entity such as "amp" or "#x41", or "" when unknown.
std::string decodeEntity(std::string_view name) {
  // Names match exactly, case included, so "AMP" is unknown.
  static const std::array<std::pair<std::string_view, std::string_view>, 8> kNamed = {{
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
      {"nbsp", "\u00a0"}, {"copy", "\u00a9"}, {"mdash", "\u2014"},
  }};
  for (auto [n, value] : kNamed) {
    if (n == name) return std::string(value);
  }
  // At least two characters are needed because name[1] is read next.
  if (name.size() < 2 || name[0] != '#') return "";
  bool hex = name[1] == 'x' || name[1] == 'X';
  std::string_view digits = name.substr(hex ? 2 : 1);
  // Seven digits at most keep cp within 32 bits: the largest, hex fffffff, is 268435455. Leading
  // zeros count towards the seven.
  if (digits.empty() || digits.size() > 7) return "";
  long cp = 0;
  for (char c : digits) {
    // A hex letter counts from 10, so "#x4A" gives 4 * 16 + 10 = 74, the letter J. Without the x a
    // letter gives -1 and the whole entity is refused.
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : hex && std::isxdigit(static_cast<unsigned char>(c))
                ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                : -1;
    if (d < 0) return "";
    cp = cp * (hex ? 16 : 10) + d;
  }
  // Surrogates and values above 0x10FFFF have no valid UTF-8 form, and zero would put a NUL into
  // the text.
  if (!utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(cp)) || cp == 0) return "";
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

void addHtmlText(InlineText& out, std::string_view html) {
  // `text` views into this string, so it has to outlive the loop.
  std::string clean = dropControls(html);
  std::string_view text = clean;
  size_t i = 0;
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    size_t semi = text.find(';', amp);
    std::string decoded;
    // The longest entity decodeEntity accepts is "#x" and seven digits, nine characters, which
    // puts the semicolon ten places after the ampersand.
    if (semi != std::string_view::npos && semi - amp <= 10) {
      // The call on the whole input saw only the entity's spelling, so the decoded character needs
      // its own pass.
      decoded = dropControls(decodeEntity(text.substr(amp + 1, semi - amp - 1)));
    }
    // An entity that gives nothing stays as written. Only the text up to its ampersand is
    // consumed, so in "&x&amp;" the first ampersand is kept and the search still finds "&amp;"
    // behind it.
    if (decoded.empty()) {
      out.add(text.substr(i, amp + 1 - i));
      i = amp + 1;
      continue;
    }
    out.add(text.substr(i, amp - i));
    out.glue(decoded, false);
    i = semi + 1;
  }
  out.add(text.substr(i));
}

// The element name of a tag ("<div class=x>" gives "div", "</P>" gives "p").
std::string tagName(std::string_view tag) {
  // Position 0 holds the "<".
  size_t i = 1;
  if (i < tag.size() && tag[i] == '/') ++i;
  std::string name;
  // Digits belong to the name for h1 to h6. Any other character ends it, so "<br/>" gives "br" and
  // "<!doctype html>" gives "".
  while (i < tag.size() && std::isalnum(static_cast<unsigned char>(tag[i]))) {
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i++])));
  }
  return name;
}

// The end of the tag that begins at `start` (one past its ">"), quoted
// attribute values included; the text's end when it is not closed.
size_t tagEnd(std::string_view html, size_t start) {
  char quoteChar = 0;
  for (size_t i = start + 1; i < html.size(); ++i) {
    char c = html[i];
    // Inside quotes only the same quote character matters, so the first ">" in <a title="x>y">
    // does not end the tag.
    if (quoteChar) {
      if (c == quoteChar) quoteChar = 0;
    } else if (c == '"' || c == '\'') {
      quoteChar = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

}  // namespace

// Walks from one "<" to the next, hands the stretches between to `text`, and lets the tags set
// only flags. Breaks and blanks are written when the next text arrives, so none are left before
// the suffix.
InlineText htmlText(const MarkdownStyle& style, std::string_view html) {
  InlineText out;
  bool started = false;       // the prefix goes before the first text
  bool pendingBreak = false;  // line breaks and blanks only between texts,
  bool pendingSpace = false;  // so that the affixes stick to the text
  auto text = [&](std::string_view chunk) {
    constexpr std::string_view kWhite = " \t\r\n";
    size_t begin = chunk.find_first_not_of(kWhite);
    if (begin == std::string_view::npos) {
      // A blank stretch writes nothing, but between two texts it still separates words: "<b>a</b>
      // <b>b</b>" must not become "ab".
      pendingSpace = pendingSpace || (started && !chunk.empty());
      return;
    }
    size_t end = chunk.find_last_not_of(kWhite) + 1;
    if (!started) {
      out.add(style.html.prefix);
    } else if (pendingBreak) {
      out.lineBreak();
    } else if (pendingSpace || begin > 0) {
      out.endWord();
    }
    started = true;
    pendingBreak = false;
    addHtmlText(out, chunk.substr(begin, end - begin));
    pendingSpace = end < chunk.size();
  };
  std::string skipUntil;  // closing tag of a script or style element
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    // Without another "<" the rest is handled as a last stretch of text, then the loop ends.
    if (lt == std::string_view::npos) lt = html.size();
    if (skipUntil.empty()) text(html.substr(i, lt - i));
    if (lt == html.size()) break;
    std::string_view rest = html.substr(lt);
    // Comments are taken before tagEnd is used, since a ">" or a quote inside one would mislead
    // it. An unclosed comment drops the rest.
    if (rest.starts_with("<!--")) {
      size_t end = html.find("-->", lt + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    bool isTag = rest.size() > 1 && (std::isalpha(static_cast<unsigned char>(rest[1])) || rest[1] == '/' ||
                                     rest[1] == '!' || rest[1] == '?');
    // A "<" that begins no tag, as in "1 < 2", is text itself; one character is consumed and the
    // scan goes on.
    if (!isTag) {
      if (skipUntil.empty()) text("<");
      i = lt + 1;
      continue;
    }
    size_t end = tagEnd(html, lt);
    std::string_view tag = html.substr(lt, end - lt);
    std::string name = tagName(tag);
    bool closing = tag.size() > 1 && tag[1] == '/';
    // While skipping, other tags have no effect; the matching closing tag alone ends it.
    if (!skipUntil.empty()) {
      if (closing && name == skipUntil) skipUntil.clear();
    } else if (!closing && (name == "script" || name == "style" || name == "template")) {
      skipUntil = name;
    } else if (isBlockTag(name)) {
      // Opening and closing tags both count, but "a</p><p>b" sets the flag twice and gives one
      // break. Before the first text there is nothing to break.
      pendingBreak = started;
    }
    i = end;
  }
  // Without any text neither affix is written, so a block of only tags and comments stays empty.
  if (started) out.add(style.html.suffix);
  out.finish();
  return out;
}

}  // namespace quarnel::markdown
