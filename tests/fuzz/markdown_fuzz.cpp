// The Markdown renderer with the description style at 72 columns, on any
// text. Properties: it fails only for the bounds it documents; the text
// keeps the style's margins; no terminal control survives; a line wider
// than the width, past its indentation and markers, is one unbreakable
// word (code blocks and tables left out: they are not wrapped to the
// width); rendering takes linear time (16 copies of the input in one stay
// under a bound per byte).
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include "metadata/description.h"
#include "fuzz_support.h"
#include "formats/markdown_text.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

constexpr int kWidth = 72;

const MarkdownRenderer& renderer() {
  static const MarkdownRenderer r = *newMarkdownRenderer(descriptionJSONBytes, kWidth);
  return r;
}

// Whether the document holds blocks that are not wrapped to the width.
bool hasUnwrappedBlocks(std::string_view markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_VALIDATE_UTF8);
  for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(parser);
  bool found = false;
  cmark_iter* it = cmark_iter_new(doc);
  for (cmark_event_type ev; !found && (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    cmark_node* n = cmark_iter_get_node(it);
    const char* type = cmark_node_get_type_string(n);
    found = cmark_node_get_type(n) == CMARK_NODE_CODE_BLOCK || (type && std::string_view(type) == "table");
  }
  cmark_iter_free(it);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return found;
}

// The line past its indentation, quote prefixes and list markers.
std::string_view pastLead(std::string_view line) {
  for (;;) {
    size_t before = line.size();
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (line.starts_with("| ")) line.remove_prefix(2);
    if (line.starts_with("* ")) line.remove_prefix(2);
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > 0 && line.substr(digits).starts_with(". ")) line.remove_prefix(digits + 2);
    if (line.size() == before) return line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view markdown(reinterpret_cast<const char*>(data), size);
  Result<std::string> text = renderMarkdown(renderer(), markdown);
  if (!text) {
    std::string m = text.error().message();
    check(m.starts_with("blocks nested more than") || m.starts_with("tables of more than"),
          "rendering fails only at its documented bounds", m);
    return 0;
  }
  check(text->starts_with("\n") && text->ends_with("\n"), "the text keeps the style's margins");
  check(!quarnel::fuzz::hasTerminalControl(*text), "no terminal control in the text", shown(*text));

  if (!hasUnwrappedBlocks(markdown)) {
    std::string_view body(*text);
    for (std::string_view line : quarnel::fuzz::linesOf(body.substr(1, body.size() - 2))) {
      if (textColumns(line) <= kWidth) continue;
      check(pastLead(line).find(' ') == std::string_view::npos,
            "a line wider than the width is one unbreakable word", shown(line));
    }
  }

  // The time check renders 16 copies: on every fourth input size only, so
  // that the search keeps its pace.
  if (size <= 4096 && size % 4 == 0) {
    std::string big;
    for (int i = 0; i < 16; ++i) big += markdown;
    double bound = 100 + 0.01 * static_cast<double>(big.size());
    double ms = quarnel::fuzz::quickestMs(bound, [&] { (void)renderMarkdown(renderer(), big); });
    check(ms < bound, "rendering takes linear time",
          std::to_string(ms) + " ms for " + std::to_string(big.size()) + " bytes");
  }
  return 0;
}
