// Blocks: paragraphs, headings, lists, quotes, code, rules, and the child
// blocks of a container with the empty lines between them.
#include "formats/markdown_render.h"

#include <cmark-gfm-core-extensions.h>
#include <fmt/format.h>

#include <algorithm>

namespace quarnel::markdown {

namespace {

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
    if (auto err = renderChildren(style, item, itemPlace(place, margin, markerWidth), tight, lead, inner); !err.ok()) {
      return err;
    }
    if (!out.empty() && !tight) out.insert(out.end(), static_cast<size_t>(style.documentBlockSpacing), "");
    appendItem(out, inner, margin, marker, hang);
  }
  return {};
}

Status renderBlockQuote(const MarkdownStyle& style, cmark_node* quote, const Place& place, Lines& out) {
  Lines inner;
  Place innerPlace{place.width - textColumns(style.blockQuotePrefix), place.depth + 1, false, -1};
  if (auto err = renderChildren(style, quote, innerPlace, false, "", inner); !err.ok()) return err;
  for (auto& line : inner) {
    out.push_back(style.blockQuotePrefix + line);
    trimTrailingBlanks(out.back());
  }
  return {};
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

Status renderBlock(const MarkdownStyle& style, cmark_node* node, const Place& place, std::string_view lead,
                   Lines& out) {
  if (place.depth > kMaxMarkdownNesting) {
    return makeError(fmt::format("blocks nested more than {} levels deep", kMaxMarkdownNesting));
  }
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
      renderInlineText(style, collectInlines(style, node, lead, style.paragraph, isDefinitionList(node)), place,
                       out);
      return {};
    case CMARK_NODE_HEADING:
      renderInlineText(style, collectInlines(style, node, lead, style.heading, false), place, out);
      return {};
    case CMARK_NODE_CODE_BLOCK:
      renderCodeBlock(style, node, place, out);
      return {};
    case CMARK_NODE_HTML_BLOCK:
      renderInlineText(style, htmlText(style, literalOf(node)), place, out);
      return {};
    case CMARK_NODE_THEMATIC_BREAK:
      renderRule(style, place, out);
      return {};
    case CMARK_NODE_BLOCK_QUOTE:
      return renderBlockQuote(style, node, place, out);
    case CMARK_NODE_LIST:
      return renderList(style, node, place, out);
    default:
      break;
  }
  if (hasTypeString(node, "table")) {
    renderTable(style, node, place, out);
    return {};
  }
  return renderChildren(style, node, Place{place.width, place.depth + 1, false, -1}, false, "", out);
}

}  // namespace

// The child blocks of `parent`, separated by empty lines unless tight;
// `lead` goes before the text of the first paragraph.
Status renderChildren(const MarkdownStyle& style, cmark_node* parent, const Place& place, bool tight,
                      std::string_view lead, Lines& out) {
  bool afterHeading = false;
  bool haveBlock = false;
  for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child)) {
    Lines lines;
    bool isParagraph = cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH;
    if (auto err = renderBlock(style, child, place, isParagraph ? lead : "", lines); !err.ok()) return err;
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
  return {};
}

}  // namespace quarnel::markdown
