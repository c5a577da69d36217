/*
 * Checks how a README becomes the indented lines of a long package description. Plain text goes
 * through reformatForControl, which works line by line and remembers whether it is inside a list
 * item; Markdown goes through markdownToLongDescription, which also wraps, and which can fail. In
 * both, an empty line is written as " ." and each line starts with a blank.
 */
#include "metadata/description.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include <utf8proc.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// After a bullet a plain line gets three blanks, after a numbered item four, however many digits
// the number has. An empty line ends the item, so "after" is back to one blank.
TEST(ReformatForControl, IndentsListContinuationsUnderTheItemText) {
  // Each row: the line given, the line written.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Intro text  ", " Intro text"},
      {"", " ."},
      {" * first item", "  * first item"},
      {"continued", "   continued"},
      {" 12. step", "  12. step"},
      {"more", "    more"},
      {"", " ."},
      {"after", " after"},
  };
  std::vector<std::string> given, written;
  for (const auto& [g, w] : rows) {
    given.push_back(g);
    written.push_back(w);
  }
  std::string input = join(given);
  // The text goes in without its last line break, yet the written text must end with one.
  input.pop_back();
  EXPECT_EQ(reformatForControl(input), join(written));
}

// White space at the start of the text is cut off first, so in the third row "* first" has lost
// the blank that marks an item and is plain text, while " * second" is still one. A tab at a line
// end stays, and so does the blank before it.
TEST(ReformatForControl, EdgeCases) {
  struct Case {
    const char* name;
    std::string raw;
    std::string control;
  };
  const std::vector<Case> cases = {
      {"empty text", "", " .\n"},
      {"white space only", " \t\r\n \n", " .\n"},
      {"leading white space goes before the item test", "\n * first\n * second\nmore",
       " * first\n  * second\n   more\n"},
      {"a numbered item after the first line", "Steps:\n 1. go\nwait", " Steps:\n  1. go\n    wait\n"},
      {"no bullet without a blank after the asterisk", "a\n *x\ny", " a\n  *x\n y\n"},
      {"no number without the blank after the stop", "a\n 1.x\n 1)\n", " a\n  1.x\n  1)\n"},
      {"only blanks are trimmed at line ends", "a \t\nb\r\nc  ", " a \t\n b\r\n c\n"},
      {"a line of blanks is empty", "a\n   \nb", " a\n .\n b\n"},
      {"an item line ends the previous item", "x\n 1. a\n * b\nc", " x\n  1. a\n  * b\n   c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reformatForControl(c.raw), c.control);
  }
}

// The end of the name decides, in lower case only and without need of a dot: "readmemd" counts,
// "README.MD" does not.
TEST(Description, MarkdownFileNames) {
  struct Case {
    const char* name;
    bool markdown;
  };
  const std::vector<Case> cases = {
      {"README.md", true},       {"README.markdown", true}, {"README.mdown", true},
      {"NOTES.mkdn", true},      {"readmemd", true},        {"", false},
      {"README", false},         {"README.txt", false},     {"README.rst", false},
      {"README.MD", false},      {"README.MARKDOWN", false}, {"Readme.Markdown", false},
      {"README.md.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isMarkdownFileName(c.name), c.markdown) << c.name;
  }
}

// Wrapped text stands right under the item's own text: four blanks after "  * ", five after "  1.
// ". A line holds up to 73 columns, its first blank and 72 more. The first item's line has 70, and
// " line" would make it 75, so that word moves down.
TEST(Description, MarkdownBecomesControlLines) {
  struct Case {
    const char* name;
    const char* markdown;
    const char* control;
  };
  const std::vector<Case> cases = {
      {"empty", "", " .\n"},
      {"white space", "  \n\n", " .\n"},
      {"heading, list and wrapped items",
       "# tool\n\nIntro.\n\n"
       "- a first item whose text is long enough to be wrapped onto a second line\n"
       "  - nested, and also long enough to be wrapped around onto another line\n"
       "- second\n\n"
       "1. numbered item with a text long enough to wrap to the next line as well\n",
       " tool\n .\n .\n Intro.\n .\n"
       "  * a first item whose text is long enough to be wrapped onto a second\n"
       "    line\n"
       "      * nested, and also long enough to be wrapped around onto another\n"
       "        line\n"
       "  * second\n .\n"
       "  1. numbered item with a text long enough to wrap to the next line as\n"
       "     well\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = markdownToLongDescription(c.markdown);
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(*text, c.control);
  }
}

TEST(Description, RenderingFailureIsReported) {
  // Forty signs open forty nested quotes, more than the 32 levels allowed, and the result is an
  // error instead of a shortened text.
  auto text = markdownToLongDescription(std::string(40, '>') + " deep");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "fail to render Markdown: blocks nested more than 32 levels deep");
}


// The spec file shows the control lines less their first blank: those lines
// keep to the 72 columns as well, list continuations included.
TEST(Description, LargeReadmeFitsTheWidthInTheSpecFile) {
  std::ifstream in(std::string(QUARNEL_GOLDEN_DIR) + "/markdown/large.md");
  ASSERT_TRUE(in);
  std::stringstream ss;
  ss << in.rdbuf();
  auto text = markdownToLongDescription(ss.str());
  ASSERT_TRUE(text.ok()) << text.error().message();
  std::stringstream lines(*text);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // This also rules out an empty line, on which substr(1) would throw.
    ASSERT_TRUE(line.starts_with(" ")) << line;
    std::string shown = line.substr(1);
    if (test::columns(shown) <= 72) continue;
    std::string word = shown.substr(shown.find_first_not_of(' '));
    // A line may be too wide only when it is a single word, which cannot be broken. A bullet
    // counts as a word, so the first line of a list item has no such exception.
    EXPECT_EQ(word.find(' '), std::string::npos) << "line of " << test::columns(shown) << " columns: " << shown;
  }
  // Without a lower bound a nearly empty result would pass the width check with hardly a line
  // looked at.
  EXPECT_GT(count, 300);
}

}  // namespace
}  // namespace quarnel
