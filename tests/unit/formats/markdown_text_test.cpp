/*
 * Renders Markdown to plain text and compares the result with golden files or with strings in the
 * tests. Most tests go through render(), which builds a renderer from the description style at a
 * given width and runs one document through it. Others pass their own style settings to
 * newMarkdownRenderer to see each one take effect or be refused. The rest cover limits on nesting
 * and table size, control characters, invalid bytes and an empty document.
 */
#include "formats/markdown_text.h"

#include <gtest/gtest.h>

#include "golden.h"
#include "test_support.h"
#include <utf8proc.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/description.h"

namespace quarnel {
namespace {

std::string goldenPath(const std::string& name) { return std::string(QUARNEL_GOLDEN_DIR) + "/markdown/" + name; }

std::string readGolden(const std::string& name) { return test::readGoldenFile(goldenPath(name)); }

// QUARNEL_UPDATE_GOLDEN=1 rewrites the expected files (review the diff!).
void expectGolden(const std::string& name, const std::string& actual) {
  test::expectGoldenFile(goldenPath(name), actual);
}

// A failure is recorded and a default renderer returned, because gtest's ASSERT macros cannot be
// used in a function that returns a value.
MarkdownRenderer descriptionRenderer(int width = 72) {
  auto r = newMarkdownRenderer(descriptionJSONBytes, width);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : MarkdownRenderer{};
}

std::string render(std::string_view markdown, int width = 72) {
  auto text = renderMarkdown(descriptionRenderer(width), markdown);
  EXPECT_TRUE(text.ok()) << text.error().message();
  // On failure the caller gets an empty string instead of reading a result that is not there.
  return text.ok() ? *text : "";
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  // getline strips the newline and yields no extra empty line after a final one; blank lines
  // inside the text are kept as empty strings.
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}


// Each README together with its reviewed rendering: inline covers headings,
// emphasis, code spans, links of every kind, images, inline HTML, hard
// breaks and wide text; blocks covers code blocks, quotes, rules, tables
// and HTML blocks; lists covers nested, numbered, task and definition
// lists; large is a whole project README.
TEST(MarkdownText, RendersReadmesAsReviewed) {
  for (const char* name : {"inline", "blocks", "lists", "large"}) {
    SCOPED_TRACE(name);
    expectGolden(std::string(name) + ".txt", render(readGolden(std::string(name) + ".md")));
  }
}

TEST(MarkdownText, LargeReadmeFitsTheWrapWidth) {
  std::string text = render(readGolden("large.md"));
  // Without this an empty rendering would pass, as the loop would have nothing to check.
  ASSERT_FALSE(text.empty());
  for (const auto& line : splitLines(text)) {
    // Width is counted in terminal columns, not bytes; a negative result is treated as invalid
    // UTF-8.
    int w = test::columns(line);
    ASSERT_GE(w, 0) << "invalid UTF-8: " << line;
    if (w <= 72) continue;
    // Only a single word that is wider than the line may overflow it.
    std::string word = line.substr(line.find_first_not_of(' '));
    // The indentation has been removed, so a blank found here means that a second word was put on
    // an overlong line.
    EXPECT_EQ(word.find(' '), std::string::npos) << "line of " << w << " columns: " << line;
  }
}

TEST(MarkdownText, WrapsByTerminalColumns) {
  struct Case {
    const char* name;
    const char* markdown;
    int width;
    const char* expected;
  };
  // At width 7, "日本 語" takes 4 + 1 + 2 columns, so だ moves down. At width 6, 日本語 would fit, but 。
  // would then start a line, so 語 goes down with it. Code is indented by 2 and continued at 6:
  // "aaa bbb ccc" ends at column 13 of 14, and ddd is folded. At width 5 a continuation has no
  // room, so the line stays whole. Four quote prefixes take 12 columns, more than the width of 8,
  // and the text still goes on word by word.
  const std::vector<Case> cases = {
      {"greedy fill at the width", "aaa bbb ccc ddd", 7, "\naaa bbb\nccc ddd\n"},
      {"a word wider than the width stands alone", "a abcdefghij b", 5, "\na\nabcdefghij\nb\n"},
      {"addresses never break", "x [y](https://e.org/a-b) z", 8, "\nx y\n(https://e.org/a-b)\nz\n"},
      {"wide characters count two", "日本 語だ ab", 7, "\n日本 語\nだ ab\n"},
      {"wide text breaks between characters", "日本語のテキスト", 6, "\n日本語\nのテキ\nスト\n"},
      {"no line starts with closing punctuation", "日本語。だ", 6, "\n日本\n語。だ\n"},
      {"combining marks take no column", "e\u0301e\u0301e\u0301 abc", 7, "\ne\u0301e\u0301e\u0301 abc\n"},
      {"indentation narrows the width", "> - aaa bbb ccc", 12, "\n |  * aaa\n |    bbb\n |    ccc\n"},
      {"deep indentation leaves one column", "> > > > aa bb", 8, "\n |  |  |  | aa\n |  |  |  | bb\n"},
      {"code lines fold at blanks, continued four further in", "    aaa bbb ccc ddd", 14,
       "\n  aaa bbb ccc\n      ddd\n"},
      {"folded code keeps its indentation and inner blanks", "        a  =  1  # comment", 20,
       "\n      a  =  1  #\n          comment\n"},
      {"a word of code wider than the room stays whole", "    x https://example.org/a/long/path", 12,
       "\n  x\n      https://example.org/a/long/path\n"},
      {"code folds inside items by the item's width", "- x\n\n      aaa bbb ccc", 12, "\n * x\n\n     aaa bbb\n         ccc\n"},
      {"code without room for a continuation stays whole", "    aaa bbb ccc", 5, "\n  aaa bbb ccc\n"},
      {"the rule spans the width", "- x\n\n  ***", 10, "\n * x\n\n   -------\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.markdown, c.width), c.expected);
  }
}

TEST(MarkdownText, EverySettingShapesTheOutput) {
  // The marks are chosen to be told apart in the output, so a setting that is ignored or applied
  // in the wrong place changes the expected text.
  const char* style = R"({
    "document": {"prefix": "<<\n", "suffix": "\n>>", "blockSpacing": 2},
    "paragraph": {"prefix": "P[", "suffix": "]"},
    "heading": {"prefix": "# ", "suffix": " #", "linesAfter": 0},
    "emphasis": {"prefix": "_", "suffix": "_"},
    "strong": {"prefix": "__", "suffix": "__"},
    "strikethrough": {"prefix": "-", "suffix": "-"},
    "code": {"prefix": "`", "suffix": "`"},
    "codeBlock": {"indent": 4, "tabWidth": 8},
    "blockQuote": {"prefix": "> "},
    "list": {"indent": 0, "levelIndent": 4, "hangingIndent": false, "documentLevelHangingIndent": true},
    "item": {"bullet": "- ", "numberSuffix": ") "},
    "task": {"checked": "(done) ", "unchecked": "(open) "},
    "link": {"addressPrefix": " <", "addressSuffix": ">", "showFragmentAddress": true, "repeatAddress": true},
    "image": {"prefix": "{img ", "suffix": "}", "addressPrefix": " @", "addressSuffix": ""},
    "html": {"prefix": "H[", "suffix": "]"},
    "rule": {"line": "=~"},
    "table": {"columnSeparator": " : ", "rule": "=", "crossing": "#"},
    "definition": {"marker": "+ "}
  })";
  const char* markdown =
      "# Title\n\nSome *it* **bold** ~~del~~ `c` [a](#f) <https://x.y> ![alt](i.png).\n\n"
      "    code\ttab\n\n> quoted\n\n- [x] one\n  1. nested item text\n- [ ] two more words\n\n---\n\n| h1 | h2 |\n|----|---:|\n| a  | b  |\n\nTerm\n: def\n\n<div>html</div>\n";
  auto renderer = newMarkdownRenderer(style, 20);
  ASSERT_TRUE(renderer.ok()) << renderer.error().message();
  auto text = renderMarkdown(*renderer, markdown);
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text,
            "<<\n"
            "# Title #\n\n\n"
            "P[Some _it_ __bold__\n-del- `c` a <#f>\nhttps://x.y\n<https://x.y> {img\nalt} @i.png.]\n\n\n"
            "    code    tab\n\n\n"
            "> P[quoted]\n\n\n"
            "- (done) P[one]\n"
            "    1) P[nested item\n"
            "    text]\n"
            "- (open) P[two more\n"
            "  words]\n\n\n"
            "=~=~=~=~=~=~=~=~=~=~\n\n\n"
            "h1 : h2\n===#===\na  :  b\n\n\n"
            "P[Term\n+ def]\n\n\n"
            "H[html]\n"
            ">>");
}

TEST(MarkdownText, RejectsBrokenStyleSettings) {
  struct Case {
    const char* name;
    std::string json;
    const char* error;
  };
  // Most cases make one edit to the description style, so the expected error can only come from
  // that edit.
  std::string good(descriptionJSONBytes);
  // Only the first match is replaced. A search text that is missing fails the test here, so a
  // change in the style's spelling or spacing cannot leave a case running on unedited settings.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  // A negative count is reported as a value of the wrong kind, just like a string. Removing the
  // whole rule section is reported by the setting it lacks, rule.line.
  const std::vector<Case> cases = {
      {"not JSON", "{", "style settings: not a JSON object"},
      {"not an object", "[]", "style settings: not a JSON object"},
      {"unknown setting", replaced(R"("bullet": "* ")", R"("bulet": "* ")"),
       "style settings: unknown setting item.bulet"},
      {"wrong kind", replaced(R"("indent": 2)", R"("indent": "2")"),
       "style settings: codeBlock.indent: value of the wrong kind"},
      {"negative count", replaced(R"("indent": 2)", R"("indent": -2)"),
       "style settings: codeBlock.indent: value of the wrong kind"},
      {"section not an object", replaced(R"("rule": { "line": "-" })", R"("rule": "-")"),
       "style settings: rule: not an object"},
      {"missing setting", replaced(R"("rule": { "line": "-" },)", ""), "style settings: rule.line missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = newMarkdownRenderer(c.json, 72);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// Each row is a bare "x", which the parser fills up to the width of the header. The text therefore
// grows with columns plus rows, the cells with columns times rows.
std::string wideTable(int columns, int rows) {
  std::string header = "|", delimiter = "|";
  for (int c = 0; c < columns; ++c) {
    header += "h|";
    delimiter += "-|";
  }
  std::string text = header + "\n" + delimiter + "\n";
  for (int r = 0; r < rows; ++r) text += "x\n";
  return text;
}

// Structures that would exhaust the stack or the memory are refused before
// they are walked; the limits leave room for any real README.
TEST(MarkdownText, RefusesHostileStructures) {
  // Each '>' opens one more block quote, even without blanks between them, so n is the nesting
  // depth.
  auto quotes = [](int n) { return std::string(static_cast<size_t>(n), '>') + " x\n"; };
  struct Case {
    const char* name;
    std::string markdown;
    const char* error;  // nullptr: renders
  };
  // The messages spell out the limits 32 and 200000, so they must change together with the limits.
  // Cells are summed over the document: 100 x 1000 and 100 x 1001 body cells stay below the limit
  // separately but make 200100 together. The 20 x 2000 table has only 40000.
  const std::vector<Case> cases = {
      {"nesting at the limit", quotes(kMaxMarkdownNesting), nullptr},
      {"nesting beyond the limit", quotes(kMaxMarkdownNesting + 1), "blocks nested more than 32 levels deep"},
      {"very deep nesting", quotes(100000), "blocks nested more than 32 levels deep"},
      {"inline nesting has no limit", std::string(20000, '*') + "x" + std::string(20000, '*'), nullptr},
      {"a large real table", wideTable(20, 2000), nullptr},
      // 41 KB of text that the parser would pad to 6 million cells.
      {"wide header over many lines", wideTable(300, 20000), "tables of more than 200000 cells"},
      {"many tables add up", wideTable(100, 1000) + "\n" + wideTable(100, 1001), "tables of more than 200000 cells"},
  };
  // One renderer serves all cases, so it must still work after it has refused a document.
  auto renderer = descriptionRenderer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = renderMarkdown(renderer, c.markdown);
    if (!c.error) {
      EXPECT_TRUE(text.ok()) << text.error().message();
      continue;
    }
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), c.error);
  }
}

TEST(MarkdownText, DropsControlCharactersAndBadBytes) {
  // The literal is split after \x07 because "be" would otherwise be read as further hex digits.
  // Only the control character itself is dropped, so the rest of a terminal sequence, such as
  // "[31m", stays as text. Each of the two invalid bytes becomes its own U+FFFD.
  std::string text = render("\x1b[31mred\x1b[0m `\x07" "bell` \xff\xfe &#27;[1m\n\n    code\x1b[2J\r\n\n"
                            "<p>\x1b[4mhtml &#x1b;[5m &#155;</p>\n");
  // Entities of control characters: decoded and dropped in Markdown text,
  // left as written in HTML.
  EXPECT_EQ(text, "\n[31mred[0m bell \xEF\xBF\xBD\xEF\xBF\xBD [1m\n\n  code[2J\n\n[4mhtml &#x1b;[5m &#155;\n");
}

// Other renderings in this style also begin and end with a newline; with no blocks between them,
// just these two remain.
TEST(MarkdownText, EmptyDocumentIsItsMargins) { EXPECT_EQ(render(" \n\n\t\n"), "\n\n"); }

}  // namespace
}  // namespace quarnel
