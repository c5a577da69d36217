// The pieces of the Markdown renderer (markdown_text.h) that its files
// share, one concept a file:
//   markdown_style.cpp    the style settings from their JSON form
//   markdown_measure.cpp  text measurement and clean-up
//   markdown_wrap.cpp     word wrapping
//   markdown_inline.cpp   inline content: words, forced lines, definitions
//   markdown_html.cpp     HTML blocks: the text between the tags
//   markdown_blocks.cpp   blocks: paragraphs, lists, quotes, code, rules
//   markdown_table.cpp    tables
//   markdown_text.cpp     the input bound and the rendering of a document
// For those files only; everything else includes markdown_text.h.
#pragma once

#include <cmark-gfm.h>
#include <utf8proc.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/markdown_text.h"
#include "platform/error.h"

namespace quarnel::markdown {

// --- text measurement and clean-up (markdown_measure.cpp)

std::string blanks(int n);
void trimTrailingBlanks(std::string& s);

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

// The text without control characters; tabs and line feeds stay.
std::string dropControls(std::string_view s);

// A code line with its tabs expanded to the given tab stops.
std::string expandTabs(std::string_view line, int tabWidth);

// --- word wrapping (markdown_wrap.cpp)

using Lines = std::vector<std::string>;

/// A word of running text. Text without blanks may still break next to
/// East Asian wide characters, unless the word is an address (`whole`).
struct Word {
  std::string text;
  bool whole = false;
};
using Words = std::vector<Word>;

struct Piece {
  std::string text;
  int width = 0;
};

// The word cut where a line may break inside it: next to a wide character.
std::vector<Piece> breakablePieces(const Word& word);

// Greedy fill: words joined by one blank while the line fits; a word wider
// than the width gets a line of its own.
void wrapWords(const Words& words, int width, Lines& out);

// --- inline content (markdown_inline.cpp)

/// Text up to a definition (or the first definition of a term and what
/// follows), as lines of words broken where the source forces a break.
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

std::string_view literalOf(cmark_node* node);
std::string_view urlOf(cmark_node* node);
bool hasTypeString(cmark_node* node, const char* name);

// A paragraph of a term line followed by a line beginning with ": ".
bool isDefinitionList(cmark_node* paragraph);

// The inline children of `parent` as words. `lead` comes first, then the
// affix prefix, the content and the affix suffix.
InlineText collectInlines(const MarkdownStyle& style, cmark_node* parent, std::string_view lead,
                          const MarkdownAffix& affix, bool definitions);

// --- HTML blocks (markdown_html.cpp)

// The text of an HTML block between its tags, as inline content.
InlineText htmlText(const MarkdownStyle& style, std::string_view html);

// --- blocks (markdown_blocks.cpp) and tables (markdown_table.cpp)

// Where a block is rendered.
struct Place {
  int width = 0;               ///< columns for its lines
  int depth = 0;               ///< enclosing quotes and items
  bool documentLevel = true;   ///< directly in the document
  int itemMarkerWidth = -1;    ///< width of the enclosing item's marker, -1 outside items
};

// The child blocks of `parent`, separated by empty lines unless tight;
// `lead` goes before the text of the first paragraph.
Status renderChildren(const MarkdownStyle& style, cmark_node* parent, const Place& place, bool tight,
                      std::string_view lead, Lines& out);

void renderTable(const MarkdownStyle& style, cmark_node* table, const Place& place, Lines& out);

}  // namespace quarnel::markdown
