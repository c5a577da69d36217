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

}  // namespace
}  // namespace quarnel
