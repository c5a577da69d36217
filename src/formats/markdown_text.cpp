#include "formats/markdown_text.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>
#include <vector>

namespace quarnel {
namespace {

// ---------------------------------------------------------------------------
// Style settings

struct StyleSetting {
  const char* section;
  const char* key;
  std::variant<std::string*, int*, bool*> target;
};

std::vector<StyleSetting> styleSettings(MarkdownStyle& s) {
  return {
      {"document", "prefix", &s.documentPrefix},
      {"document", "suffix", &s.documentSuffix},
      {"document", "blockSpacing", &s.documentBlockSpacing},
      {"paragraph", "prefix", &s.paragraph.prefix},
      {"paragraph", "suffix", &s.paragraph.suffix},
      {"heading", "prefix", &s.heading.prefix},
      {"heading", "suffix", &s.heading.suffix},
      {"heading", "linesAfter", &s.headingLinesAfter},
      {"emphasis", "prefix", &s.emphasis.prefix},
      {"emphasis", "suffix", &s.emphasis.suffix},
      {"strong", "prefix", &s.strong.prefix},
      {"strong", "suffix", &s.strong.suffix},
      {"strikethrough", "prefix", &s.strikethrough.prefix},
      {"strikethrough", "suffix", &s.strikethrough.suffix},
      {"code", "prefix", &s.code.prefix},
      {"code", "suffix", &s.code.suffix},
      {"codeBlock", "indent", &s.codeBlockIndent},
      {"codeBlock", "tabWidth", &s.codeBlockTabWidth},
      {"blockQuote", "prefix", &s.blockQuotePrefix},
      {"list", "indent", &s.listIndent},
      {"list", "levelIndent", &s.listLevelIndent},
      {"list", "hangingIndent", &s.listHangingIndent},
      {"list", "documentLevelHangingIndent", &s.listDocumentLevelHangingIndent},
      {"item", "bullet", &s.itemBullet},
      {"item", "numberSuffix", &s.itemNumberSuffix},
      {"task", "checked", &s.taskChecked},
      {"task", "unchecked", &s.taskUnchecked},
      {"link", "addressPrefix", &s.linkAddress.prefix},
      {"link", "addressSuffix", &s.linkAddress.suffix},
      {"link", "showFragmentAddress", &s.linkShowFragmentAddress},
      {"link", "repeatAddress", &s.linkRepeatAddress},
      {"image", "prefix", &s.image.prefix},
      {"image", "suffix", &s.image.suffix},
      {"image", "addressPrefix", &s.imageAddress.prefix},
      {"image", "addressSuffix", &s.imageAddress.suffix},
      {"html", "prefix", &s.html.prefix},
      {"html", "suffix", &s.html.suffix},
      {"rule", "line", &s.ruleLine},
      {"table", "columnSeparator", &s.tableColumnSeparator},
      {"table", "rule", &s.tableRule},
      {"table", "crossing", &s.tableCrossing},
      {"definition", "marker", &s.definitionMarker},
  };
}

// Stores `value` into the setting; false when its JSON type does not fit.
bool assignSetting(const StyleSetting& setting, const nlohmann::json& value) {
  if (auto* text = std::get_if<std::string*>(&setting.target)) {
    if (!value.is_string()) return false;
    **text = value.get_ref<const std::string&>();
    return true;
  }
  if (auto* number = std::get_if<int*>(&setting.target)) {
    // Small non-negative counts only: they size indentation and spacing.
    if (!value.is_number_integer()) return false;
    auto n = value.get<long long>();
    if (n < 0 || n > 1000) return false;
    **number = static_cast<int>(n);
    return true;
  }
  if (!value.is_boolean()) return false;
  *std::get<bool*>(setting.target) = value.get<bool>();
  return true;
}

// ---------------------------------------------------------------------------
// Text measurement and clean-up

std::string blanks(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

void trimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Each code point of valid UTF-8 text (the parser has validated it).
template <class F>
void forEachCodePoint(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {  // not UTF-8 after all: one byte, one column
      f(static_cast<utf8proc_int32_t>(0xFFFD), s.substr(i, 1));
      ++i;
      continue;
    }
    f(cp, s.substr(i, static_cast<size_t>(n)));
    i += static_cast<size_t>(n);
  }
}

bool isControl(utf8proc_int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// The text without control characters; tabs and line feeds stay.
std::string dropControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  forEachCodePoint(s, [&](utf8proc_int32_t cp, std::string_view bytes) {
    if (!isControl(cp) || cp == '\t' || cp == '\n') out.append(bytes);
  });
  return out;
}

// A code line with its tabs expanded to the given tab stops.
std::string expandTabs(std::string_view line, int tabWidth) {
  std::string out;
  int column = 0;
  forEachCodePoint(line, [&](utf8proc_int32_t cp, std::string_view bytes) {
    if (cp == '\t') {
      int stop = tabWidth > 0 ? (column / tabWidth + 1) * tabWidth : column;
      out += blanks(stop - column);
      column = stop;
      return;
    }
    out.append(bytes);
    column += std::max(utf8proc_charwidth(cp), 0);
  });
  return out;
}

// ---------------------------------------------------------------------------
// Word wrapping

using Lines = std::vector<std::string>;

/// A word of running text. Text without blanks may still break next to
/// East Asian wide characters, unless the word is an address (`whole`).
struct Word {
  std::string text;
  bool whole = false;
};
using Words = std::vector<Word>;

// Punctuation that must not begin a line, and that must not end one.
bool noBreakBefore(utf8proc_int32_t cp) {
  static constexpr utf8proc_int32_t kClosing[] = {0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011,
                                                  0x30FC, 0xFF01, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B,
                                                  0xFF1F};
  return std::find(std::begin(kClosing), std::end(kClosing), cp) != std::end(kClosing);
}
bool noBreakAfter(utf8proc_int32_t cp) {
  static constexpr utf8proc_int32_t kOpening[] = {0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0xFF08};
  return std::find(std::begin(kOpening), std::end(kOpening), cp) != std::end(kOpening);
}

struct Piece {
  std::string text;
  int width = 0;
};

// The word cut where a line may break inside it: next to a wide character.
std::vector<Piece> breakablePieces(const Word& word) {
  std::vector<Piece> pieces{Piece{}};
  utf8proc_int32_t prev = -1;
  int prevWidth = 0;
  forEachCodePoint(word.text, [&](utf8proc_int32_t cp, std::string_view bytes) {
    int w = std::max(utf8proc_charwidth(cp), 0);
    bool wide = w == 2 || prevWidth == 2;
    if (!word.whole && prev >= 0 && wide && w > 0 && !noBreakBefore(cp) && !noBreakAfter(prev)) {
      pieces.emplace_back();
    }
    pieces.back().text.append(bytes);
    pieces.back().width += w;
    if (w > 0) {
      prev = cp;
      prevWidth = w;
    }
  });
  return pieces;
}

// Greedy fill: words joined by one blank while the line fits; a word wider
// than the width gets a line of its own.
void wrapWords(const Words& words, int width, Lines& out) {
  width = std::max(width, 1);
  std::string line;
  int lineWidth = 0;
  for (const auto& word : words) {
    bool firstPiece = true;
    for (auto& piece : breakablePieces(word)) {
      int gap = firstPiece && !line.empty() ? 1 : 0;
      if (!line.empty() && lineWidth + gap + piece.width > width) {
        out.push_back(std::move(line));
        line.clear();
        lineWidth = 0;
        gap = 0;
      }
      if (gap) line += ' ';
      line += piece.text;
      lineWidth += gap + piece.width;
      firstPiece = false;
    }
  }
  if (!line.empty()) out.push_back(std::move(line));
}

// ---------------------------------------------------------------------------
// Inline content: words, split into forced lines, and for a definition
// list into the term and its definitions.

struct InlineRun {
  bool definition = false;
  std::vector<Words> lines{Words{}};
};

struct InlineText {
  std::vector<InlineRun> runs{InlineRun{}};
  Word word;

  void endWord() {
    if (word.text.empty()) return;
    runs.back().lines.back().push_back(std::move(word));
    word = Word{};
  }
  /// Text whose white space separates words.
  void add(std::string_view text) {
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        endWord();
      } else {
        word.text += c;
      }
    }
  }
  /// Text glued to the word before it; with `whole`, the word never breaks.
  void glue(std::string_view text, bool whole) {
    word.text += text;
    word.whole = word.whole || whole;
  }
  void lineBreak() {
    endWord();
    runs.back().lines.emplace_back();
  }
  void startDefinition() {
    endWord();
    runs.push_back(InlineRun{true, {Words{}}});
  }
  void finish() { endWord(); }
};

struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
using IterPtr = std::unique_ptr<cmark_iter, IterDeleter>;

std::string_view literalOf(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? std::string_view(s) : std::string_view();
}

std::string_view urlOf(cmark_node* node) {
  const char* s = cmark_node_get_url(node);
  return s ? std::string_view(s) : std::string_view();
}

bool hasTypeString(cmark_node* node, const char* name) {
  const char* s = cmark_node_get_type_string(node);
  return s && std::strcmp(s, name) == 0;
}

bool isLineEnd(cmark_node* node) {
  auto t = cmark_node_get_type(node);
  return t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK;
}

bool startsDefinition(cmark_node* node) {
  return cmark_node_get_type(node) == CMARK_NODE_TEXT && literalOf(node).starts_with(": ");
}

// A paragraph of a term line followed by a line beginning with ": ".
bool isDefinitionList(cmark_node* paragraph) {
  cmark_node* first = cmark_node_first_child(paragraph);
  if (!first || startsDefinition(first)) return false;
  for (cmark_node* n = first; n; n = cmark_node_next(n)) {
    if (isLineEnd(n)) return cmark_node_next(n) && startsDefinition(cmark_node_next(n));
  }
  return false;
}

// The text of a node's inline descendants, without any decoration.
std::string plainText(cmark_node* node) {
  std::string text;
  IterPtr it(cmark_iter_new(node));
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it.get());
    if (ev != CMARK_EVENT_ENTER) continue;
    auto t = cmark_node_get_type(n);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) text += literalOf(n);
    if (isLineEnd(n)) text += ' ';
  }
  return text;
}

bool isLineBreakTag(std::string_view html) {
  std::string tag;
  for (char c : html) {
    if (c != ' ' && c != '/') tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return tag == "<br>";
}

// The address to show after a link's text, or "" for none.
std::string linkAddressShown(const MarkdownStyle& style, cmark_node* link) {
  std::string url(urlOf(link));
  if (url.empty()) return "";
  if (url.starts_with('#') && !style.linkShowFragmentAddress) return "";
  if (!style.linkRepeatAddress) {
    std::string text = plainText(link);
    if (text == url || "http://" + text == url || "mailto:" + text == url) return "";
  }
  return url;
}

// The inline children of `parent` as words. `lead` comes first, then the
// affix prefix, the content and the affix suffix.
InlineText collectInlines(const MarkdownStyle& style, cmark_node* parent, std::string_view lead,
                          const MarkdownAffix& affix, bool definitions) {
  InlineText out;
  out.add(lead);
  out.add(affix.prefix);
  std::vector<std::string> linkAddresses;
  int imageDepth = 0;

  IterPtr it(cmark_iter_new(parent));
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it.get());
    if (n == parent) continue;
    bool enter = ev == CMARK_EVENT_ENTER;
    auto type = cmark_node_get_type(n);
    bool plain = imageDepth > 0;  // alternative text: no decoration

    if (type == CMARK_NODE_TEXT) {
      std::string_view text = literalOf(n);
      if (definitions && cmark_node_parent(n) == parent && cmark_node_previous(n) &&
          isLineEnd(cmark_node_previous(n)) && text.starts_with(": ")) {
        out.startDefinition();
        text.remove_prefix(2);
      }
      out.add(dropControls(text));
    } else if (type == CMARK_NODE_CODE) {
      if (!plain) out.add(style.code.prefix);
      out.add(dropControls(literalOf(n)));
      if (!plain) out.add(style.code.suffix);
    } else if (type == CMARK_NODE_SOFTBREAK) {
      // Definitions start at a line end; the text node that follows does it.
      out.endWord();
    } else if (type == CMARK_NODE_LINEBREAK) {
      bool beforeDefinition = definitions && cmark_node_next(n) && startsDefinition(cmark_node_next(n));
      if (plain || beforeDefinition) {
        out.endWord();
      } else {
        out.lineBreak();
      }
    } else if (type == CMARK_NODE_HTML_INLINE) {
      if (isLineBreakTag(literalOf(n))) {
        plain ? out.endWord() : out.lineBreak();
      }
    } else if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG ||
               hasTypeString(n, "strikethrough")) {
      if (plain) continue;
      const MarkdownAffix& a = type == CMARK_NODE_EMPH     ? style.emphasis
                               : type == CMARK_NODE_STRONG ? style.strong
                                                           : style.strikethrough;
      out.add(enter ? a.prefix : a.suffix);
    } else if (type == CMARK_NODE_LINK) {
      if (plain) continue;
      if (enter) {
        linkAddresses.push_back(linkAddressShown(style, n));
        continue;
      }
      std::string address = std::move(linkAddresses.back());
      linkAddresses.pop_back();
      if (address.empty()) continue;
      out.add(style.linkAddress.prefix);
      out.glue(dropControls(address), true);
      out.add(style.linkAddress.suffix);
    } else if (type == CMARK_NODE_IMAGE) {
      if (enter) {
        if (imageDepth++ == 0) out.add(style.image.prefix);
        continue;
      }
      if (--imageDepth > 0) continue;
      out.add(style.image.suffix);
      std::string url = dropControls(urlOf(n));
      if (url.empty()) continue;
      out.add(style.imageAddress.prefix);
      out.glue(url, true);
      out.add(style.imageAddress.suffix);
    }
  }
  out.add(affix.suffix);
  out.finish();
  return out;
}

// ---------------------------------------------------------------------------
// HTML blocks: the text between the tags. Block-level elements and <br>
// break the line; comments, scripts and styles leave nothing.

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
  static const std::array<std::pair<std::string_view, std::string_view>, 8> kNamed = {{
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
      {"nbsp", "\u00a0"}, {"copy", "\u00a9"}, {"mdash", "\u2014"},
  }};
  for (auto [n, value] : kNamed) {
    if (n == name) return std::string(value);
  }
  if (name.size() < 2 || name[0] != '#') return "";
  bool hex = name[1] == 'x' || name[1] == 'X';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 7) return "";
  long cp = 0;
  for (char c : digits) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : hex && std::isxdigit(static_cast<unsigned char>(c))
                ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                : -1;
    if (d < 0) return "";
    cp = cp * (hex ? 16 : 10) + d;
  }
  if (!utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(cp)) || cp == 0) return "";
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

void addHtmlText(InlineText& out, std::string_view html) {
  std::string clean = dropControls(html);
  std::string_view text = clean;
  size_t i = 0;
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    size_t semi = text.find(';', amp);
    std::string decoded;
    if (semi != std::string_view::npos && semi - amp <= 10) {
      decoded = dropControls(decodeEntity(text.substr(amp + 1, semi - amp - 1)));
    }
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
  size_t i = 1;
  if (i < tag.size() && tag[i] == '/') ++i;
  std::string name;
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

InlineText htmlText(const MarkdownStyle& style, std::string_view html) {
  InlineText out;
  bool started = false;       // the prefix goes before the first text
  bool pendingBreak = false;  // line breaks and blanks only between texts,
  bool pendingSpace = false;  // so that the affixes stick to the text
  auto text = [&](std::string_view chunk) {
    constexpr std::string_view kWhite = " \t\r\n";
    size_t begin = chunk.find_first_not_of(kWhite);
    if (begin == std::string_view::npos) {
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
    if (lt == std::string_view::npos) lt = html.size();
    if (skipUntil.empty()) text(html.substr(i, lt - i));
    if (lt == html.size()) break;
    std::string_view rest = html.substr(lt);
    if (rest.starts_with("<!--")) {
      size_t end = html.find("-->", lt + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    bool isTag = rest.size() > 1 && (std::isalpha(static_cast<unsigned char>(rest[1])) || rest[1] == '/' ||
                                     rest[1] == '!' || rest[1] == '?');
    if (!isTag) {
      if (skipUntil.empty()) text("<");
      i = lt + 1;
      continue;
    }
    size_t end = tagEnd(html, lt);
    std::string_view tag = html.substr(lt, end - lt);
    std::string name = tagName(tag);
    bool closing = tag.size() > 1 && tag[1] == '/';
    if (!skipUntil.empty()) {
      if (closing && name == skipUntil) skipUntil.clear();
    } else if (!closing && (name == "script" || name == "style" || name == "template")) {
      skipUntil = name;
    } else if (isBlockTag(name)) {
      pendingBreak = started;
    }
    i = end;
  }
  if (started) out.add(style.html.suffix);
  out.finish();
  return out;
}

// ---------------------------------------------------------------------------
// Blocks

// Where a block is rendered.
struct Place {
  int width = 0;               ///< columns for its lines
  int depth = 0;               ///< enclosing quotes and items
  bool documentLevel = true;   ///< directly in the document
  int itemMarkerWidth = -1;    ///< width of the enclosing item's marker, -1 outside items
};

// The indentation of a list (or of definitions) at `place`. A nested list
// sits listLevelIndent further in than its parent list, which is the
// parent's marker width beyond the parent item's text.
int listMargin(const MarkdownStyle& style, const Place& place) {
  if (place.itemMarkerWidth < 0) return style.listIndent;
  return std::max(style.listLevelIndent - place.itemMarkerWidth, 1);
}

bool listHangs(const MarkdownStyle& style, const Place& place) {
  return place.documentLevel ? style.listDocumentLevelHangingIndent : style.listHangingIndent;
}

// One item: the marker before its first line, its other lines indented
// under its text (or, without a hanging indent, up to its first empty line
// at the margin only).
void appendItem(Lines& out, const Lines& inner, int margin, std::string_view marker, bool hang) {
  int markerWidth = textColumns(marker);
  std::string first = blanks(margin) + std::string(marker) + (inner.empty() ? "" : inner[0]);
  trimTrailingBlanks(first);
  out.push_back(std::move(first));
  bool atMargin = !hang;
  for (size_t i = 1; i < inner.size(); ++i) {
    if (inner[i].empty()) {
      atMargin = false;
      out.emplace_back();
      continue;
    }
    out.push_back(blanks(margin + (atMargin ? 0 : markerWidth)) + inner[i]);
    trimTrailingBlanks(out.back());
  }
}

Place itemPlace(const Place& place, int margin, int markerWidth) {
  return Place{place.width - margin - markerWidth, place.depth + 1, false, markerWidth};
}

void renderInlineText(const MarkdownStyle& style, const InlineText& text, const Place& place,
                      Lines& out) {
  for (const auto& run : text.runs) {
    if (!run.definition) {
      for (const auto& words : run.lines) wrapWords(words, place.width, out);
      continue;
    }
    int margin = listMargin(style, place);
    int markerWidth = textColumns(style.definitionMarker);
    Lines inner;
    for (const auto& words : run.lines) {
      wrapWords(words, itemPlace(place, margin, markerWidth).width, inner);
    }
    appendItem(out, inner, margin, style.definitionMarker, listHangs(style, place));
  }
}

Status renderChildren(const MarkdownStyle& style, cmark_node* parent, const Place& place, bool tight,
                      std::string_view lead, Lines& out);

Status renderList(const MarkdownStyle& style, cmark_node* list, const Place& place, Lines& out) {
  int margin = listMargin(style, place);
  bool hang = listHangs(style, place);
  bool tight = cmark_node_get_list_tight(list) != 0;
  bool numbered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
  long long number = cmark_node_get_list_start(list);
  for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) {
    std::string marker = numbered ? fmt::format("{}{}", number++, style.itemNumberSuffix) : style.itemBullet;
    std::string_view lead;
    if (hasTypeString(item, "tasklist")) {
      lead = cmark_gfm_extensions_get_tasklist_item_checked(item) ? style.taskChecked : style.taskUnchecked;
    }
    int markerWidth = textColumns(marker);
    Lines inner;
    if (auto err = renderChildren(style, item, itemPlace(place, margin, markerWidth), tight, lead, inner)) {
      return err;
    }
    if (!out.empty() && !tight) out.insert(out.end(), static_cast<size_t>(style.documentBlockSpacing), "");
    appendItem(out, inner, margin, marker, hang);
  }
  return std::nullopt;
}

Status renderBlockQuote(const MarkdownStyle& style, cmark_node* quote, const Place& place, Lines& out) {
  Lines inner;
  Place innerPlace{place.width - textColumns(style.blockQuotePrefix), place.depth + 1, false, -1};
  if (auto err = renderChildren(style, quote, innerPlace, false, "", inner)) return err;
  for (auto& line : inner) {
    out.push_back(style.blockQuotePrefix + line);
    trimTrailingBlanks(out.back());
  }
  return std::nullopt;
}

// Blanks that a folded code line's continuation goes in beyond the line's
// own indentation, so that it reads as the same line of code.
constexpr int kCodeContinuationIndent = 4;

// A code line wider than `width` folded at blanks, the continuations
// indented further; a word wider than the room stays whole. The blanks at
// a fold are dropped, all others kept as they are.
void foldCodeLine(const std::string& line, int width, Lines& out) {
  size_t lead = line.find_first_not_of(' ');
  int continuation = static_cast<int>(lead) + kCodeContinuationIndent;
  if (textColumns(line) <= width || continuation >= width) {
    out.push_back(line);
    return;
  }
  std::string current = line.substr(0, lead);
  int currentWidth = static_cast<int>(lead);
  bool hasWord = false;
  size_t at = lead;
  while (at < line.size()) {
    size_t wordStart = line.find_first_not_of(' ', at);
    size_t wordEnd = std::min(line.find(' ', wordStart), line.size());
    std::string_view gap(line.data() + at, wordStart - at);
    std::string_view word(line.data() + wordStart, wordEnd - wordStart);
    int wordWidth = textColumns(word);
    if (hasWord && currentWidth + static_cast<int>(gap.size()) + wordWidth > width) {
      out.push_back(std::move(current));
      current = blanks(continuation);
      currentWidth = continuation;
      gap = {};
    }
    current += gap;
    current += word;
    currentWidth += static_cast<int>(gap.size()) + wordWidth;
    hasWord = true;
    at = wordEnd;
  }
  out.push_back(std::move(current));
}

void renderCodeBlock(const MarkdownStyle& style, cmark_node* block, const Place& place, Lines& out) {
  std::string code = dropControls(literalOf(block));
  if (!code.empty() && code.back() == '\n') code.pop_back();
  const int width = place.width - std::max(style.codeBlockIndent, 0);
  size_t start = 0;
  while (start <= code.size()) {
    size_t end = code.find('\n', start);
    if (end == std::string::npos) end = code.size();
    std::string line = expandTabs(std::string_view(code).substr(start, end - start), style.codeBlockTabWidth);
    trimTrailingBlanks(line);
    if (line.empty()) {
      out.push_back(line);
    } else {
      Lines folded;
      foldCodeLine(line, width, folded);
      for (auto& l : folded) out.push_back(blanks(style.codeBlockIndent) + l);
    }
    start = end + 1;
  }
}

void renderRule(const MarkdownStyle& style, const Place& place, Lines& out) {
  int unit = std::max(textColumns(style.ruleLine), 1);
  std::string line;
  for (int i = 0; i < std::max(place.width / unit, 1); ++i) line += style.ruleLine;
  out.push_back(std::move(line));
}

// --- tables

struct TableCell {
  std::vector<Words> lines;
  int natural = 0;   ///< widest line with words joined by one blank
  int longest = 0;   ///< widest word
};

TableCell tableCell(const MarkdownStyle& style, cmark_node* cell) {
  InlineText text = collectInlines(style, cell, "", MarkdownAffix{}, false);
  TableCell out;
  for (auto& run : text.runs) {
    for (auto& words : run.lines) {
      int lineWidth = 0;
      for (const auto& w : words) {
        int ww = 0;
        for (const auto& piece : breakablePieces(w)) ww = std::max(ww, piece.width);
        out.longest = std::max(out.longest, ww);
        lineWidth += textColumns(w.text) + (lineWidth > 0 ? 1 : 0);
      }
      out.natural = std::max(out.natural, lineWidth);
      out.lines.push_back(std::move(words));
    }
  }
  return out;
}

// Column widths that fit `available`: the widest columns are narrowed to a
// common cap, never below their widest word.
std::vector<int> columnWidths(const std::vector<int>& natural, const std::vector<int>& longest, int available) {
  auto widthsAt = [&](int cap) {
    std::vector<int> w(natural.size());
    for (size_t i = 0; i < w.size(); ++i) w[i] = std::max(longest[i], std::min(natural[i], cap));
    return w;
  };
  auto total = [](const std::vector<int>& w) {
    long long t = 0;
    for (int x : w) t += x;
    return t;
  };
  int high = natural.empty() ? 0 : *std::max_element(natural.begin(), natural.end());
  if (total(natural) <= available) return natural;
  int low = 0;  // largest cap that fits, by bisection
  while (low < high) {
    int mid = low + (high - low + 1) / 2;
    if (total(widthsAt(mid)) <= available) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return widthsAt(low);
}

std::string alignCell(const std::string& text, int width, uint8_t alignment) {
  int pad = std::max(width - textColumns(text), 0);
  if (alignment == 'r') return blanks(pad) + text;
  if (alignment == 'c') return blanks(pad / 2) + text + blanks(pad - pad / 2);
  return text + blanks(pad);
}

void renderTable(const MarkdownStyle& style, cmark_node* table, const Place& place, Lines& out) {
  size_t columns = cmark_gfm_extensions_get_table_columns(table);
  const size_t alignedColumns = columns;
  const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(table);
  std::vector<std::vector<TableCell>> rows;
  std::vector<bool> header;
  for (cmark_node* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
    std::vector<TableCell> cells;
    for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
      cells.push_back(tableCell(style, cell));
    }
    columns = std::max(columns, cells.size());
    rows.push_back(std::move(cells));
    header.push_back(hasTypeString(row, "table_header"));
  }
  if (columns == 0) return;
  for (auto& cells : rows) cells.resize(columns);

  std::vector<int> natural(columns, 0), longest(columns, 0);
  for (const auto& cells : rows) {
    for (size_t c = 0; c < columns; ++c) {
      natural[c] = std::max(natural[c], cells[c].natural);
      longest[c] = std::max(longest[c], cells[c].longest);
    }
  }
  int separatorWidth = textColumns(style.tableColumnSeparator);
  int available = place.width - separatorWidth * static_cast<int>(columns - 1);
  std::vector<int> widths = columnWidths(natural, longest, available);

  // The separator as it crosses the rule: its blanks become rule, the rest crossing.
  std::string crossing;
  for (char c : style.tableColumnSeparator) crossing += c == ' ' ? style.tableRule : style.tableCrossing;
  std::string rule;
  for (size_t c = 0; c < columns; ++c) {
    if (c > 0) rule += crossing;
    for (int i = 0; i < widths[c]; ++i) rule += style.tableRule;
  }

  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<Lines> cellLines(columns);
    size_t height = 1;
    for (size_t c = 0; c < columns; ++c) {
      for (const auto& words : rows[r][c].lines) wrapWords(words, widths[c], cellLines[c]);
      height = std::max(height, cellLines[c].size());
    }
    for (size_t l = 0; l < height; ++l) {
      std::string line;
      for (size_t c = 0; c < columns; ++c) {
        if (c > 0) line += style.tableColumnSeparator;
        std::string text = l < cellLines[c].size() ? cellLines[c][l] : "";
        line += alignCell(text, widths[c], alignments && c < alignedColumns ? alignments[c] : 0);
      }
      trimTrailingBlanks(line);
      out.push_back(std::move(line));
    }
    if (header[r]) out.push_back(rule);
  }
}

Status renderBlock(const MarkdownStyle& style, cmark_node* node, const Place& place, std::string_view lead,
                   Lines& out) {
  if (place.depth > kMaxMarkdownNesting) {
    return makeError(fmt::format("blocks nested more than {} levels deep", kMaxMarkdownNesting));
  }
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
      renderInlineText(style, collectInlines(style, node, lead, style.paragraph, isDefinitionList(node)), place,
                       out);
      return std::nullopt;
    case CMARK_NODE_HEADING:
      renderInlineText(style, collectInlines(style, node, lead, style.heading, false), place, out);
      return std::nullopt;
    case CMARK_NODE_CODE_BLOCK:
      renderCodeBlock(style, node, place, out);
      return std::nullopt;
    case CMARK_NODE_HTML_BLOCK:
      renderInlineText(style, htmlText(style, literalOf(node)), place, out);
      return std::nullopt;
    case CMARK_NODE_THEMATIC_BREAK:
      renderRule(style, place, out);
      return std::nullopt;
    case CMARK_NODE_BLOCK_QUOTE:
      return renderBlockQuote(style, node, place, out);
    case CMARK_NODE_LIST:
      return renderList(style, node, place, out);
    default:
      break;
  }
  if (hasTypeString(node, "table")) {
    renderTable(style, node, place, out);
    return std::nullopt;
  }
  return renderChildren(style, node, Place{place.width, place.depth + 1, false, -1}, false, "", out);
}

// The child blocks of `parent`, separated by empty lines unless tight;
// `lead` goes before the text of the first paragraph.
Status renderChildren(const MarkdownStyle& style, cmark_node* parent, const Place& place, bool tight,
                      std::string_view lead, Lines& out) {
  bool afterHeading = false;
  bool haveBlock = false;
  for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child)) {
    Lines lines;
    bool isParagraph = cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH;
    if (auto err = renderBlock(style, child, place, isParagraph ? lead : "", lines)) return err;
    if (isParagraph) lead = "";
    if (lines.empty()) continue;
    if (haveBlock) {
      int gap = (tight ? 0 : style.documentBlockSpacing) + (afterHeading ? style.headingLinesAfter : 0);
      out.insert(out.end(), static_cast<size_t>(gap), "");
    }
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    haveBlock = true;
    afterHeading = cmark_node_get_type(child) == CMARK_NODE_HEADING;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Input bound

// The columns of a table's delimiter row ("| --- | :-: |"), or 0 when the
// line is none; quote markers and indentation before it are skipped.
int delimiterRowColumns(std::string_view line) {
  size_t start = line.find_first_not_of(" \t>");
  if (start == std::string_view::npos) return 0;
  line.remove_prefix(start);
  bool pipe = false;
  int columns = 0;
  bool dashInCell = false;
  for (char c : line) {
    if (c == '|') {
      pipe = true;
      columns += dashInCell ? 1 : 0;
      dashInCell = false;
    } else if (c == '-') {
      dashInCell = true;
    } else if (c != ':' && c != ' ' && c != '\t' && c != '\r') {
      return 0;
    }
  }
  columns += dashInCell ? 1 : 0;
  return pipe ? columns : 0;
}

// The parser pads every table row to the width of the header, so a wide
// header over many short lines turns a small text into millions of nodes
// (a 400 KB text takes 14 GB). The cells a table can have are bounded by
// its columns times the lines up to the next blank line.
Status checkTableCells(std::string_view markdown) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= markdown.size();) {
    size_t end = markdown.find('\n', start);
    if (end == std::string_view::npos) end = markdown.size();
    lines.push_back(markdown.substr(start, end - start));
    start = end + 1;
  }
  long long cells = 0;
  size_t nextBlank = lines.size();
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].find_first_not_of(" \t\r") == std::string_view::npos) {
      nextBlank = i;
      continue;
    }
    if (int columns = delimiterRowColumns(lines[i])) {
      cells += static_cast<long long>(columns) * static_cast<long long>(nextBlank - i);
    }
  }
  if (cells > kMaxMarkdownTableCells) {
    return makeError(fmt::format("tables of more than {} cells", kMaxMarkdownTableCells));
  }
  return std::nullopt;
}

}  // namespace

int textColumns(std::string_view utf8) {
  int width = 0;
  forEachCodePoint(utf8, [&](utf8proc_int32_t cp, std::string_view) { width += std::max(utf8proc_charwidth(cp), 0); });
  return width;
}

Result<MarkdownStyle> parseMarkdownStyle(std::string_view json) {
  auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return makeError("style settings: not a JSON object");
  MarkdownStyle style;
  auto settings = styleSettings(style);
  std::set<std::string> seen;
  for (const auto& [section, entries] : doc.items()) {
    if (!entries.is_object()) return makeError(fmt::format("style settings: {}: not an object", section));
    for (const auto& [key, value] : entries.items()) {
      // Named captures: clang 14 cannot capture structured bindings.
      auto it = std::find_if(settings.begin(), settings.end(),
                             [&section = section, &key = key](const StyleSetting& s) {
                               return s.section == section && s.key == key;
                             });
      if (it == settings.end()) return makeError(fmt::format("style settings: unknown setting {}.{}", section, key));
      if (!assignSetting(*it, value)) {
        return makeError(fmt::format("style settings: {}.{}: value of the wrong kind", section, key));
      }
      seen.insert(section + "." + key);
    }
  }
  for (const auto& s : settings) {
    std::string name = fmt::format("{}.{}", s.section, s.key);
    if (!seen.contains(name)) return makeError(fmt::format("style settings: {} missing", name));
  }
  return style;
}

Result<MarkdownRenderer> newMarkdownRenderer(std::string_view styleJSON, int wordWrap) {
  auto style = parseMarkdownStyle(styleJSON);
  if (!style) return style.error();
  return MarkdownRenderer{std::move(style.value()), wordWrap};
}

Result<std::string> renderMarkdown(const MarkdownRenderer& renderer, std::string_view markdown) {
  if (auto err = checkTableCells(markdown)) return *err;
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_VALIDATE_UTF8));
  if (!parser) return makeError("parse Markdown: out of memory");
  for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (!ext || !cmark_parser_attach_syntax_extension(parser.get(), ext)) {
      return makeError(fmt::format("parse Markdown: no {} extension", name));
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));
  if (!doc) return makeError("parse Markdown: parser failed");

  Lines lines;
  Place place{renderer.wordWrap, 0, true, -1};
  if (auto err = renderChildren(renderer.style, doc.get(), place, false, "", lines)) return *err;
  std::string text = renderer.style.documentPrefix;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  text += renderer.style.documentSuffix;
  return text;
}

}  // namespace quarnel
