// Release templates, Go reference-layout times and flag word splitting.
#include "formats/release_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// The values agree with each other: the version is the tag without its "v", and the short commit
// is the first seven characters of the full one. Each call returns a new object, so a test can
// change its copy without affecting others.
TemplateFacts facts() {
  TemplateFacts f;
  f.version = "1.4.0-rc.2";
  f.tag = "v1.4.0-rc.2";
  f.fullCommit = "0123456789abcdef0123456789abcdef01234567";
  f.shortCommit = "0123456";
  f.projectName = "tool";
  f.commitTime = 1700000000;  // 2023-11-14T22:13:20Z, a Tuesday
  return f;
}

// Dates and timestamps all come from commitTime, not from the clock, so the same facts give the
// same output on any day.
TEST(ReleaseTemplate, EveryFieldAndTheTimeFunction) {
  struct Case {
    std::string text, want;
  };
  // Blanks inside the braces are optional. "{{-" and "-}}" also remove the white space next to
  // them, so "a {{- .Tag -}} b" closes up on both sides. The argument of time is unquoted before
  // it is read as a layout, which turns \"2006\" into "2023" with its quotes. Text outside the
  // braces is copied as it stands, including "$(...)", "%(...)" and backticks.
  const std::vector<Case> cases = {
      {"{{.Version}}", "1.4.0-rc.2"},
      {"v={{ .Version }}!", "v=1.4.0-rc.2!"},
      {"{{.Tag}}", "v1.4.0-rc.2"},
      {"{{.Commit}}", "0123456789abcdef0123456789abcdef01234567"},
      {"{{ .FullCommit }}", "0123456789abcdef0123456789abcdef01234567"},
      {"{{.ShortCommit}}", "0123456"},
      {"{{.Date}}", "2023-11-14T22:13:20Z"},
      {"{{ .CommitDate }}", "2023-11-14T22:13:20Z"},
      {"{{.Timestamp}}", "1700000000"},
      {"{{.CommitTimestamp}}", "1700000000"},
      {"{{ .ProjectName }}_{{.Version}}", "tool_1.4.0-rc.2"},
      {"{{ time \"2006-01-02\" }}", "2023-11-14"},
      {"{{time `Jan 2006`}}", "Nov 2023"},
      {"{{ time \"say \\\"2006\\\"\" }}", "say \"2023\""},
      {"a {{- .Tag -}} b", "av1.4.0-rc.2b"},
      {"no template", "no template"},
      {"", ""},
      {"%(touch PWNED) $(touch PWNED) `id`", "%(touch PWNED) $(touch PWNED) `id`"},
  };
  for (const auto& c : cases) {
    auto got = expandTemplates(c.text, facts());
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ReleaseTemplate, OthersAreNotUnderstood) {
  struct Case {
    std::string text, want;
  };
  // The message quotes just the action, not the text before it, and escapes quotes and newlines so
  // that it stays on one line. An action without its end is quoted up to the end of the text.
  const std::vector<Case> cases = {
      {"{{ .Env.VERSION }}", "template \"{{ .Env.VERSION }}\" not understood"},
      {"x={{.Os}}", "template \"{{.Os}}\" not understood"},
      {"{{ .Version | upper }}", "template \"{{ .Version | upper }}\" not understood"},
      {"{{ time \"06-01-02\" }}", "template \"{{ time \\\"06-01-02\\\" }}\": layout token \"06\" not understood"},
      {"{{ time 2006 }}", "template \"{{ time 2006 }}\" not understood"},
      {"{{ timex \"2006\" }}", "template \"{{ timex \\\"2006\\\" }}\" not understood"},
      {"{{ .Version", "template \"{{ .Version\" not closed"},
      {"{{\n.Env.X}}", "template \"{{\\n.Env.X}}\" not understood"},
  };
  for (const auto& c : cases) {
    auto got = expandTemplates(c.text, facts());
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message(), c.want) << c.text;
  }
  // An empty project name makes the field an error; it does not expand to nothing.
  TemplateFacts noProject = facts();
  noProject.projectName.clear();
  EXPECT_FALSE(expandTemplates("{{.ProjectName}}", noProject).ok());
}

TEST(ReleaseTemplate, GoLayoutTokens) {
  struct Case {
    int64_t time;
    std::string layout, want;
  };
  // The later rows test the calendar arithmetic: 1709251199 is the last second of a leap day, and
  // 951782400 falls on the leap day of a century year. -86401 needs rounding down: two days before
  // the epoch plus 86399 seconds gives 1969-12-30T23:59:59, where truncating division would give
  // one day and a negative second.
  const std::vector<Case> cases = {
      {1700000000, "2006", "2023"},
      {1700000000, "01", "11"},
      {1700000000, "02", "14"},
      {1700000000, "15", "22"},
      {1700000000, "04", "13"},
      {1700000000, "05", "20"},
      {1700000000, "Jan", "Nov"},
      {1700000000, "January", "November"},
      {1700000000, "Mon", "Tue"},
      {1700000000, "Monday", "Tuesday"},
      {1700000000, "MST", "UTC"},
      {1700000000, "Z07:00", "Z"},
      {1700000000, "-0700", "+0000"},
      {1700000000, "2006-01-02T15:04:05Z07:00", "2023-11-14T22:13:20Z"},
      {1700000000, "Monday, 02-Jan-2006 15:04:05 MST -0700", "Tuesday, 14-Nov-2023 22:13:20 UTC +0000"},
      // Literal text: what Go's layout reader does not take as a token.
      {1700000000, "Janet Monica T 7 8 9 0 _2006", "Janet Monica T 7 8 9 0 _2023"},
      {1709251199, "2006-01-02 15:04:05 Mon", "2024-02-29 23:59:59 Thu"},
      {951782400, "2006-01-02 Monday", "2000-02-29 Tuesday"},
      {0, "2006-01-02T15:04:05 Mon", "1970-01-01T00:00:00 Thu"},
      {-86401, "2006-01-02T15:04:05 Monday", "1969-12-30T23:59:59 Tuesday"},
  };
  for (const auto& c : cases) {
    auto got = formatGoTime(c.layout, c.time);
    ASSERT_TRUE(got.ok()) << c.layout << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.layout;
  }
  // Every other token Go knows is refused by name, not copied as text.
  for (std::string token : {"1", "2", "3", "4", "5", "06", "03", "002", "_2", "__2", "PM", "pm", "-07", "-07:00",
                            "-070000", "-07:00:00", "Z07", "Z0700", "Z070000", "Z07:00:00", ".000", ",999"}) {
    // The "x" on either side shows that a token is found in the middle of text. The message must
    // name the longest token, so "-07:00:00" may not be reported as "-07" or "-07:00".
    auto got = formatGoTime("x" + token + "x", 1700000000);
    ASSERT_FALSE(got.ok()) << token;
    EXPECT_EQ(got.error().message(), "layout token \"" + token + "\" not understood") << token;
  }
}

// go's own splitting of -ldflags: quotes only around whole words, no
// escapes, and a closing quote ends its word.
TEST(ReleaseTemplate, FlagWordsSplitAsGoSplitsLdflags) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
    std::vector<std::string> asWritten;  // empty: the same as want
  };
  // A backslash is an ordinary character, so in "main.msg=a \"b" the second quote ends the word,
  // and b" follows as a new word with no blank between them. For the same reason 'main.a=it'"'"'s'
  // gives three words, where a shell would join them into one. Inside "{{ }}" neither blanks nor
  // quotes split a word or end it, which keeps a time layout with a blank in one piece.
  const std::vector<Case> cases = {
      {"-s -w", {"-s", "-w"}, {}},
      {"  -X\tmain.v=1 \n -X main.c=2 \r ", {"-X", "main.v=1", "-X", "main.c=2"}, {}},
      {"-extldflags '-static -lm'", {"-extldflags", "-static -lm"}, {"-extldflags", "'-static -lm'"}},
      {"-X main.v=C:\\dir\\x", {"-X", "main.v=C:\\dir\\x"}, {}},
      {"-X main.v=a\"b\"c -X main.w=it's", {"-X", "main.v=a\"b\"c", "-X", "main.w=it's"}, {}},
      {"-X main.msg=a\\ b", {"-X", "main.msg=a\\", "b"}, {}},
      {"-X \"main.msg=a \\\"b\"", {"-X", "main.msg=a \\", "b\""}, {"-X", "\"main.msg=a \\\"", "b\""}},
      {"-X 'main.a=it'\"'\"'s'", {"-X", "main.a=it", "'", "s"}, {"-X", "'main.a=it'", "\"'\"", "'s'"}},
      {"-X main.n=a\\nb", {"-X", "main.n=a\\nb"}, {}},
      {"''", {""}, {"''"}},
      {"-X main.date={{ time \"2006-01-02 15:04\" }}", {"-X", "main.date={{ time \"2006-01-02 15:04\" }}"}, {}},
      {"\"-X main.d={{ time \"2006\" }}\"", {"-X main.d={{ time \"2006\" }}"}, {"\"-X main.d={{ time \"2006\" }}\""}},
      {"-X \"main.x=$(touch PWNED)\" -X 'main.y=%(touch PWNED)' `id`",
       {"-X", "main.x=$(touch PWNED)", "-X", "main.y=%(touch PWNED)", "`id`"},
       {"-X", "\"main.x=$(touch PWNED)\"", "-X", "'main.y=%(touch PWNED)'", "`id`"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    auto got = splitFlagWords(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
    // With true as the second argument, the words are split at the same places but keep their
    // surrounding quotes.
    auto written = splitFlagWords(c.text, true);
    ASSERT_TRUE(written.ok()) << c.text;
    // An empty asWritten stands for want. For the empty text both lists are empty, so either would
    // do. The row with '' sets asWritten itself, because its written word still has the two
    // quotes.
    EXPECT_EQ(*written, c.asWritten.empty() && !c.want.empty() && c.want != std::vector<std::string>{""} ? c.want : c.asWritten)
        << c.text;
  }
  // An open quote or action fails the whole split, unlike in go.mod, where an open quote runs to
  // the line's end. In the last row the closing quote lies inside the open action and so does not
  // end the word, which is why the action is reported and not the quote.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"-X 'main.a=b", "unterminated ' quote"},
      {"-X \"main.a=b", "unterminated \" quote"},
      {"-X main.a={{ .Version", "unterminated {{ action"},
      {"'-X main.a={{ .Version'", "unterminated {{ action"},
  };
  for (const auto& [text, message] : bad) {
    auto got = splitFlagWords(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().message(), message) << text;
  }
}

}  // namespace
}  // namespace quarnel
