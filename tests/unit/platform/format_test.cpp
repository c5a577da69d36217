#include "platform/format.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(Quote, EscapesExactlyLikeGo) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"example.com/x/...", R"("example.com/x/...")"},
      // Control characters: the named escapes, then \x for the rest.
      {"tab\there", R"("tab\there")"},
      {"a\nb\r\n", R"("a\nb\r\n")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("\x00\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      {R"(quote " and \ backslash)", R"("quote \" and \\ backslash")"},
      {"it's", R"("it's")"},
      // Printable Unicode stays as it is, combining marks included.
      {"caf\xc3\xa9 na\xc3\xafve", "\"caf\xc3\xa9 na\xc3\xafve\""},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\""},
      {"emoji \xf0\x9f\x98\x80!", "\"emoji \xf0\x9f\x98\x80!\""},
      {"e\xcc\x81", "\"e\xcc\x81\""},
      {"\xef\xbf\xbd valid", "\"\xef\xbf\xbd valid\""},  // U+FFFD, encoded properly
      // Format characters, other spaces and separators are escaped.
      {"family \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", "\"family \xf0\x9f\x91\xa9\\u200d\xf0\x9f\x91\xa7\""},
      {"soft\xc2\xadhyphen", R"("soft\u00adhyphen")"},
      {"nbsp\xc2\xa0x", R"("nbsp\u00a0x")"},
      {"\xe3\x80\x80ideo", R"("\u3000ideo")"},
      {"line\xe2\x80\xa8sep", R"("line\u2028sep")"},
      {"\xc2\x85next", R"("\u0085next")"},
      {"bom\xef\xbb\xbf", R"("bom\ufeff")"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", R"("\u2066x\u2069")"},
      // Unassigned, private use and supplementary-plane format characters.
      {"\xcd\xb8", R"("\u0378")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      // Invalid UTF-8: every byte on its own, also overlong forms,
      // surrogates, values beyond U+10FFFF and cut sequences.
      {"\xff", R"("\xff")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xe0\x80\x80", R"("\xe0\x80\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"a\xe4\xb8" "x", R"("a\xe4\xb8x")"},
      {"\xe4\xb8", R"("\xe4\xb8")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(Lists, PrintLikeGoPercentQAndPercentV) {
  struct Case {
    std::vector<std::string> items;
    std::string quoted, plain;
  };
  const std::vector<Case> cases = {
      {{}, "[]", "[]"},
      {{"go"}, R"(["go"])", "[go]"},
      {{"go", "list", "std"}, R"(["go" "list" "std"])", "[go list std]"},
      {{"a b", "", "x\ny"}, R"(["a b" "" "x\ny"])", "[a b  x\ny]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteList(c.items), c.quoted);
    EXPECT_EQ(plainList(c.items), c.plain);
  }
}

TEST(WhiteSpace, IsTrimmedAndSplitOnAsAsciiAndUnicodeSpace) {
  struct Case {
    std::string in;
    std::string trimmed;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {" \t\nv1.0\r\n", "v1.0", {"v1.0"}},
      {"\xc2\xa0v1 0\xe3\x80\x80", "v1 0", {"v1", "0"}},  // no-break and ideographic space
      {"\xffv1\xff", "\xffv1\xff", {"\xffv1\xff"}},          // invalid bytes are no space
      {" \n ", "", {}},
      {"", "", {}},
      // hair space, narrow no-break space, next line, Ogham space mark
      {"a\xe2\x80\x8a" "b\xe2\x80\xaf" "c\xc2\x85\xe1\x9a\x80", "a\xe2\x80\x8a" "b\xe2\x80\xaf" "c", {"a", "b", "c"}},
      // a zero-width space is no white space
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b", {"\xe2\x80\x8bx\xe2\x80\x8b"}},
      // overlong forms of the space and the tab are no valid UTF-8
      {"\xc0\xa0x\xe0\x80\x89", "\xc0\xa0x\xe0\x80\x89", {"\xc0\xa0x\xe0\x80\x89"}},
      // a cut sequence right before a space
      {"\xe2\xc2\xa0x\xe3\x80", "\xe2\xc2\xa0x\xe3\x80", {"\xe2", "x\xe3\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(quote(c.in));
    EXPECT_EQ(trimSpace(c.in), c.trimmed);
    std::vector<std::string> fields;
    for (std::string_view f : splitFields(c.in)) fields.emplace_back(f);
    EXPECT_EQ(fields, c.fields);
  }
}

TEST(Split, KeepsEmptyPiecesLikeGo) {
  struct Case {
    std::string text;
    char sep;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a//b", '/', {"a", "", "b"}},
      {"", '/', {""}},
      {"/", '/', {"", ""}},
      {"one\ntwo\n", '\n', {"one", "two", ""}},
      {"no separator", '/', {"no separator"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    for (std::string_view p : split(c.text, c.sep)) pieces.emplace_back(p);
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

TEST(LowerCase, UnicodeLowersEveryLetterAsciiOnlyAToZ) {
  struct Case {
    std::string in;
    std::string unicode;
    std::string ascii;
  };
  const std::vector<Case> cases = {
      {"Host/Owner", "host/owner", "host/owner"},
      {"\xc3\x84\xc3\x96 \xce\xa3", "\xc3\xa4\xc3\xb6 \xcf\x83", "\xc3\x84\xc3\x96 \xce\xa3"},  // Ä Ö Σ
      {"\xc4\xb0X", "ix", "\xc4\xb0x"},  // capital I with dot: one byte less
      {"\xff" "A\xc3", "\xff" "a\xc3", "\xff" "a\xc3"},  // invalid bytes stay
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLowerUnicode(c.in), c.unicode) << quote(c.in);
    EXPECT_EQ(toLowerAscii(c.in), c.ascii) << quote(c.in);
  }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

TEST(ColumnsText, PadsEveryColumnButTheLast) {
  EXPECT_EQ(columnsText({{"A", "BB", "C"}, {"long", "x", "the rest, unpadded"}, {"", "", ""}}),
            "A     BB  C\n"
            "long  x   the rest, unpadded\n"
            "          \n");
  EXPECT_EQ(columnsText({}), "");
}

// A name is quoted for the terminal only when it could split a row or
// reach the terminal raw; any other name stays as it is.
TEST(TerminalText, QuotesOnlyWhatIsNotPrintable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tidewater", "tidewater"},
      {"go-github-o-x", "go-github-o-x"},
      {"caf\xc3\xa9 v1.0", "caf\xc3\xa9 v1.0"},
      {"", ""},
      {"a\nb", R"("a\nb")"},
      {"tab\tname", R"("tab\tname")"},
      {"esc\x1b[31m", R"("esc\x1b[31m")"},
      {"bad\xff", R"("bad\xff")"},
      {"c1\xc2\x9b", R"("c1\u009b")"},
      {"bidi\xe2\x80\xaex", R"("bidi\u202ex")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(terminalText(in), want) << want;
}

// Outside text in a line of the tool's own: C0 and C1 controls, DEL and
// bytes that are not UTF-8 escaped as Go's %q writes them, nothing else
// touched (quotes, backslashes, other characters stay).
TEST(TerminalSafe, EscapesControlsAndStrayBytesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"github.com/o/r", "github.com/o/r"},
      {"caf\xc3\xa9 \"x\" a\\b", "caf\xc3\xa9 \"x\" a\\b"},
      {"", ""},
      {"a\nb\tc\rd", R"(a\x0ab\x09c\x0dd)"},
      {std::string("nul\x00", 4), R"(nul\x00)"},
      {"esc\x1b[2J\x7f", R"(esc\x1b[2J\x7f)"},
      {"c1\xc2\x9b" "2J \xc2\x80\xc2\x9f", R"(c1\u009b2J \u0080\u009f)"},
      {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},
      {"bad\xff\xfe", R"(bad\xff\xfe)"},
      {"cut\xe2\x80", R"(cut\xe2\x80)"},
      {"over\xc0\xafz", R"(over\xc0\xafz)"},
      {"bidi\xe2\x80\xaex", "bidi\xe2\x80\xaex"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(terminalSafe(in), want) << want;
    EXPECT_EQ(isTerminalSafe(in), in == want) << want;
  }
}

}  // namespace
}  // namespace quarnel
