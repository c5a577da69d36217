// go.mod requirements, and versions in the order a packager reads them.
#include "formats/gomod.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// The text mixes wanted and unwanted lines on purpose: replace, exclude and the one-word "broken"
// line inside the block must leave no entry. It also has a quoted path, a trailing comment, a tab
// after "require" and a final line ending in "\r\n".
TEST(GoMod, RequirementsInBothForms) {
  const std::string goMod =
      "module example.com/m // the module\n"
      "\n"
      "go 1.21\n"
      "\n"
      "require github.com/a/b v1.2.3\n"
      "require (\n"
      "\tgithub.com/c/d v0.0.0-20240101000000-abcdef123456 // indirect\n"
      "\t\"github.com/e/f\" v2.0.0+incompatible\n"
      "\n"
      "\tbroken\n"
      ")\n"
      "replace github.com/a/b => ../b\n"
      "exclude github.com/x/y v1.0.0\n"
      "require\tgolang.org/x/text v0.14.0\r\n";
  // The whole map is compared, so a stray entry fails the test just as a missing one does. The
  // last version must come out as "v0.14.0", with no carriage return left on it.
  EXPECT_EQ(goModRequirements(goMod), (std::map<std::string, std::string, std::less<>>{
                                          {"github.com/a/b", "v1.2.3"},
                                          {"github.com/c/d", "v0.0.0-20240101000000-abcdef123456"},
                                          {"github.com/e/f", "v2.0.0+incompatible"},
                                          {"golang.org/x/text", "v0.14.0"},
                                      }));
}

// What go's own reader makes of a go.mod: a word is split at white space
// only outside quotes, and "//" starts a comment only there, so a quoted
// directory with a blank or "//" in it stays one word (and is seen).
TEST(GoMod, ReadsModuleRequireAndReplaceAsGoSplitsThem) {
  struct Case {
    std::string name, text;
    // Rows fill this by position, so reordering GoModFile's members would change what they mean.
    // Trailing members left out of a row keep their defaults.
    GoModFile want;
  };
  const std::vector<Case> cases = {
      {"module: first one, quoted, commented",
       "// head\nmodule \"example.test/m/v2\" // x\nmodule example.test/other\n",
       {"example.test/m/v2", {}, {}}},
      {"module with stray words is none", "module a b\n", {"", {}, {}}},
      {"go: the last one-word directive", "module m\ngo 1.18\ngo 1.21rc1 // x\ngo 1.22 extra\n", {"m", {}, {}, "1.21rc1"}},
      {"require: one-line, block, CRLF, malformed lines skipped",
       "require a.test/x v1.0.0\r\nrequire (\r\n\tb.test/y v0.1.0 // indirect\r\n\tbroken\r\n\tc.test/z v1 extra\r\n)\r\n"
       "require `d.test/raw` \"v2.0.0\"\n",
       {"", {{"a.test/x", "v1.0.0"}, {"b.test/y", "v0.1.0"}, {"d.test/raw", "v2.0.0"}}, {}}},
      {"replace: every arrow form",
       "replace a.test/x => ../x\n"
       "replace a.test/y v1.0.0 => b.test/y v1.1.0\n"
       "replace (\n\ta.test/z v1.2.0 => ./third_party/z\n\t\"a.test/w\" => /abs/w\n)\n",
       {"",
        {},
        {{"a.test/x", "", "../x", ""},
         {"a.test/y", "v1.0.0", "b.test/y", "v1.1.0"},
         {"a.test/z", "v1.2.0", "./third_party/z", ""},
         {"a.test/w", "", "/abs/w", ""}}}},
      {"replace: quoted target with a blank and a //",
       "replace a.test/x => \"../my dir//x\" // a comment\nreplace a.test/q => `../raw \\\" dir`\n",
       {"", {}, {{"a.test/x", "", "../my dir//x", ""}, {"a.test/q", "", "../raw \\\" dir", ""}}}},
      {"replace: an escaped quote stays in the word", "replace a.test/x => \"../a\\\"b\"\n",
       {"", {}, {{"a.test/x", "", "../a\"b", ""}}}},
      {"replace: malformed ones skipped",
       "replace a.test/x =>\nreplace => ../y\nreplace a b c => d\nreplace a => b c d\n", {"", {}, {}}},
      {"an unclosed block takes the rest", "replace (\n\ta => ../a\nrequire b v1\n",
       {"", {}, {{"a", "", "../a", ""}}}},
      {"an unclosed quote runs to the line's end", "module \"a.test/m\nrequire b v1\n",
       {"a.test/m", {{"b", "v1"}}, {}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is a plain GoModFile with no error beside it, so a malformed line shows only as
    // an entry that is not there.
    GoModFile got = parseGoMod(c.text);
    EXPECT_EQ(got.module, c.want.module);
    // Fatal, because the loop below indexes the wanted list by the size of the parsed one. A
    // mismatch ends the test, and the remaining rows do not run.
    ASSERT_EQ(got.require.size(), c.want.require.size());
    for (size_t i = 0; i < got.require.size(); ++i) {
      // Path and version are joined so that a failure prints both.
      EXPECT_EQ(got.require[i].path + " " + got.require[i].version,
                c.want.require[i].path + " " + c.want.require[i].version);
    }
    // The same guard as for the requirements: equal sizes keep want.replace[i] in range.
    ASSERT_EQ(got.replace.size(), c.want.replace.size());
    for (size_t i = 0; i < got.replace.size(); ++i) {
      const GoModReplace& g = got.replace[i];
      const GoModReplace& w = c.want.replace[i];
      // The bars keep empty fields in their places: a replace without versions compares as
      // "a.test/x||../x|", so a version landing in the wrong field cannot go unnoticed.
      EXPECT_EQ(g.oldPath + "|" + g.oldVersion + "|" + g.newPath + "|" + g.newVersion,
                w.oldPath + "|" + w.oldVersion + "|" + w.newPath + "|" + w.newVersion);
    }
  }
}

// Parts compare as numbers, so 1.9 comes before 1.10 and 2.0.0 before 10.0.0. A "-rc1" or "~rc1"
// suffix sorts before the plain version and a "^" suffix after it. A leading "v" has no weight, so
// Go tags and package versions can be compared with each other.
TEST(GoMod, VersionsComparedAsAPackagerReadsThem) {
  struct Case {
    std::string older, newer;
  };
  const std::vector<Case> cases = {
      {"1.2.0", "v1.4.0"},
      {"1.9", "1.10"},
      {"1.2", "1.2.1"},
      {"v1.2.3-rc1", "1.2.3"},
      {"1.2.3~rc1", "1.2.3"},
      {"1.2.3", "1.2.3^20240101git1234567"},
      {"v0.0.0-20230101000000-aaaaaaaaaaaa", "v0.0.0-20240101000000-aaaaaaaaaaaa"},
      {"v0.0.0-20240101000000-aaaaaaaaaaaa", "0.0.1"},
      {"2.0.0", "10.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.older + " < " + c.newer);
    EXPECT_LT(compareVersions(c.older, c.newer), 0);
    // The reverse order is checked too, as a comparison that answered "less" to everything would
    // pass the line above.
    EXPECT_GT(compareVersions(c.newer, c.older), 0);
  }
  // A missing part counts as zero, so "1.2" equals "v1.2.0" although it is less than "1.2.1".
  EXPECT_EQ(compareVersions("v1.2.0", "1.2"), 0);
  // Leading zeros do not count: "01" is 1. No error is raised for them here, unlike in the
  // semantic versions of the OSV reader.
  EXPECT_EQ(compareVersions("01.2", "1.2.0"), 0);
}

}  // namespace
}  // namespace quarnel
