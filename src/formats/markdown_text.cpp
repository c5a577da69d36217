// The rendering of a document: its size checked first, then parsed with the
// extensions and rendered block by block (markdown_render.h names the files).
#include "formats/markdown_text.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <fmt/format.h>

#include "formats/markdown_render.h"

namespace quarnel {

namespace {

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
  return {};
}

}  // namespace

Result<std::string> renderMarkdown(const MarkdownRenderer& renderer, std::string_view markdown) {
  using namespace markdown;
  if (auto err = checkTableCells(markdown); !err.ok()) return *err;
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
  if (auto err = renderChildren(renderer.style, doc.get(), place, false, "", lines); !err.ok()) return *err;
  std::string text = renderer.style.documentPrefix;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  text += renderer.style.documentSuffix;
  return text;
}

}  // namespace quarnel
