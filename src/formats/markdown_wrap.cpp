// Word wrapping: words filled into lines of a width, breaking also next to
// East Asian wide characters.
#include "formats/markdown_render.h"

#include <algorithm>
#include <iterator>

namespace quarnel::markdown {

namespace {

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

}  // namespace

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

}  // namespace quarnel::markdown
