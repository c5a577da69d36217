// Text measurement and clean-up: terminal columns, control characters,
// tabs and blanks.
#include "formats/markdown_render.h"

#include <algorithm>

namespace quarnel {
namespace markdown {

std::string blanks(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

void trimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

namespace {

bool isControl(utf8proc_int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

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

}  // namespace markdown

int textColumns(std::string_view utf8) {
  int width = 0;
  markdown::forEachCodePoint(utf8, [&](utf8proc_int32_t cp, std::string_view) { width += std::max(utf8proc_charwidth(cp), 0); });
  return width;
}

}  // namespace quarnel
