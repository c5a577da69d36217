// Tables: cells wrapped in columns that fit the width, the header row
// underlined.
#include "formats/markdown_render.h"

#include <cmark-gfm-core-extensions.h>

#include <algorithm>

namespace quarnel::markdown {

namespace {

// Lays out a table in two passes. The first turns each cell into words and measures them, and
// columnWidths makes column widths from the largest measures of each column. The second wraps the
// cells to those widths and joins them line by line, padded so that the separators line up. The
// widths have to be final before the first line is written, because all rows and the header rule
// share them.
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
        // Measured by piece, as wrapWords breaks by piece: a word of four wide characters that may
        // break between them adds 8 to the line width but only 2 to `longest`.
        for (const auto& piece : breakablePieces(w)) ww = std::max(ww, piece.width);
        out.longest = std::max(out.longest, ww);
        // Words of 3 and 4 columns give 3 + 1 + 4 = 8.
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
    // The widest word wins over the cap, so the total can stay above `available` even at cap 0.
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
  // Natural widths 30, 10 and 20 with 40 available and short words end at cap 15, giving 15, 10
  // and 15; cap 16 would need 42.
  int low = 0;  // largest cap that fits, by bisection
  while (low < high) {
    // Rounded up so that the loop ends: with low 4 and high 5, rounding down would try 4 again and
    // again.
    int mid = low + (high - low + 1) / 2;
    if (total(widthsAt(mid)) <= available) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // When no cap fits, low is still 0 and each column gets its widest word, so the table runs over
  // the width.
  return widthsAt(low);
}

std::string alignCell(const std::string& text, int width, uint8_t alignment) {
  int pad = std::max(width - textColumns(text), 0);
  if (alignment == 'r') return blanks(pad) + text;
  // An odd blank goes to the right: 5 become 2 before and 3 after.
  if (alignment == 'c') return blanks(pad / 2) + text + blanks(pad - pad / 2);
  return text + blanks(pad);
}

}  // namespace

void renderTable(const MarkdownStyle& style, cmark_node* table, const Place& place, Lines& out) {
  size_t columns = cmark_gfm_extensions_get_table_columns(table);
  // Kept apart because `columns` may grow below, while the parser's alignment array covers only
  // this many.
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
  // Also keeps `columns - 1` below from wrapping round.
  if (columns == 0) return;
  // Short rows get empty cells, so the loops below can index every row by column.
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
    // Starts at 1 so that a row of empty cells still takes a line.
    size_t height = 1;
    for (size_t c = 0; c < columns; ++c) {
      // Each forced line is wrapped separately, so the breaks of the source survive; a line
      // without words adds nothing.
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
      // Drops the padding of the last column, which is needed only between columns.
      trimTrailingBlanks(line);
      out.push_back(std::move(line));
    }
    if (header[r]) out.push_back(rule);
  }
}

}  // namespace quarnel::markdown
