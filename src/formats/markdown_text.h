// Markdown (CommonMark with tables, strikethrough, task-list items, bare web
// addresses and definition lists) rendered to plain, word-wrapped text under
// style settings given as JSON.
//
// Layout of the rendered text:
// - The output is document.prefix, the blocks, document.suffix; the blocks
//   are lines joined by line feeds, so with prefix "\n" and suffix "\n" the
//   text begins with one line feed and ends with one.
// - Sibling blocks are separated by document.blockSpacing empty lines, plus
//   heading.linesAfter more after a heading. The items of a tight list, and
//   the blocks inside such an item, follow each other without empty lines;
//   a loose list separates them like other blocks.
// - Width is measured in terminal columns (East Asian wide characters count
//   two). Paragraphs, headings, list items, quotes, definitions, table cells
//   and the text of HTML blocks are word-wrapped at the wrap width less the
//   indentation of their enclosing blocks; lines break only at white space,
//   never inside a word or an address, and a word wider than the width
//   stands alone on its line. A code line wider than the width is folded
//   at blanks, its continuations indented four blanks beyond the line's
//   own indentation; a word wider than the room stays whole.
// - Control characters of the input (other than tab and line feed) are
//   dropped, so the text carries no terminal control sequences.
// - Blocks nested deeper than kMaxMarkdownNesting fail the rendering, and
//   so do tables that could hold more than kMaxMarkdownTableCells cells.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

/// Text written before and after an element.
struct MarkdownAffix {
  std::string prefix;
  std::string suffix;
};

/// The style settings; each field is named after its JSON key
/// ("document": {"prefix": ...} is documentPrefix).
struct MarkdownStyle {
  std::string documentPrefix;       ///< before the first block
  std::string documentSuffix;       ///< after the last block
  int documentBlockSpacing = 1;     ///< empty lines between sibling blocks

  MarkdownAffix paragraph;          ///< around a paragraph's text
  MarkdownAffix heading;            ///< around a heading's text (any level)
  int headingLinesAfter = 0;        ///< extra empty lines after a heading
  MarkdownAffix emphasis;
  MarkdownAffix strong;
  MarkdownAffix strikethrough;
  MarkdownAffix code;               ///< around an inline code span
  MarkdownAffix html;               ///< around the text of an HTML block

  int codeBlockIndent = 0;          ///< blanks before each code line
  int codeBlockTabWidth = 4;        ///< tab stops in code lines

  std::string blockQuotePrefix;     ///< before each line, once per level

  int listIndent = 0;               ///< blanks before a list outside any item
  int listLevelIndent = 0;          ///< further blanks per nested level
  /// Whether an item's continuation lines are indented under its text.
  bool listHangingIndent = true;
  /// The same for a list directly in the document. When false, the lines
  /// after the item line up to the item's first empty line begin at the
  /// list's indentation: for a consumer that indents those lines itself.
  /// Widths are reckoned as if they were indented.
  bool listDocumentLevelHangingIndent = true;
  std::string itemBullet;           ///< marker of a bulleted item
  std::string itemNumberSuffix;     ///< after the number of a numbered item
  std::string taskChecked;          ///< before the text of a ticked task
  std::string taskUnchecked;        ///< before the text of an open task

  MarkdownAffix linkAddress;        ///< around a link's address, after its text
  bool linkShowFragmentAddress = false;  ///< show addresses beginning with "#"
  /// Show the address also when the text already is the address (bare
  /// addresses and autolinks, also with "http://" or "mailto:" added).
  bool linkRepeatAddress = false;

  MarkdownAffix image;              ///< around an image's alternative text
  MarkdownAffix imageAddress;       ///< around its address, after the text

  std::string ruleLine;             ///< repeated across the width

  std::string tableColumnSeparator; ///< between two cells of a row
  std::string tableRule;            ///< the rule under the header row
  std::string tableCrossing;        ///< where a separator meets the rule

  std::string definitionMarker;     ///< before each definition of a term
};

/// Blocks nested deeper than this (quotes, lists) fail the rendering.
inline constexpr int kMaxMarkdownNesting = 32;

/// Tables that could hold more cells than this (columns times the lines up
/// to the next blank line, over all tables) fail the rendering.
inline constexpr long long kMaxMarkdownTableCells = 200000;

/// The style from its JSON form; an error names a missing, mistyped or
/// unknown setting.
Result<MarkdownStyle> parseMarkdownStyle(std::string_view json);

/// A renderer: its style and its wrap width in columns.
struct MarkdownRenderer {
  MarkdownStyle style;
  int wordWrap = 80;
};

/// A renderer with the style given as JSON and the wrap width; fails when
/// the style does not parse.
Result<MarkdownRenderer> newMarkdownRenderer(std::string_view styleJSON, int wordWrap);

/// The Markdown text rendered; fails when it nests blocks too deeply, has
/// too large tables, or the parser gives up.
Result<std::string> renderMarkdown(const MarkdownRenderer& renderer, std::string_view markdown);

/// The width of UTF-8 text in terminal columns.
int textColumns(std::string_view utf8);

}  // namespace quarnel
