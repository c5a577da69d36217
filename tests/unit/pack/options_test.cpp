/*
 * Compares the text that versionSuffixHint returns with the exact string expected, for a table of
 * paths written with and without an @ suffix. An empty result means no hint, which is the outcome
 * for a missing path or revision and for characters that the hint must not repeat.
 */
#include "pack/options.h"
#include "cli/import_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(VersionSuffixHint, NamesTheOptionOnlyForAPlainPathAndRevision) {
  struct Case {
    std::string arg;
    std::string hint;
  };
  // The revision is passed on as written, so @v2.40.0 becomes -git_revision=v2.40.0, even when it
  // is a branch name like master. The row with @latest differs: its hint advises dropping the
  // suffix.
  const std::vector<Case> cases = {
      {"github.com/cli/cli@v2.40.0", " To package version v2.40.0, use -git_revision=v2.40.0 github.com/cli/cli"},
      {"github.com/cli/cli/v2/cmd/gh@v2.40.0",
       " To package version v2.40.0, use -git_revision=v2.40.0 github.com/cli/cli/v2/cmd/gh"},
      {"example.test/tool@master", " To package version master, use -git_revision=master example.test/tool"},
      {"example.test/tool@v0.0.0-20231010-abcdef", " To package version v0.0.0-20231010-abcdef, use "
                                                   "-git_revision=v0.0.0-20231010-abcdef example.test/tool"},
      {"github.com/o/r@latest", " To package the version found from the tags, leave out \"@latest\": github.com/o/r"},
      {"github.com/o/r", ""},
      {"github.com/o/r@", ""},
      {"@v1.0.0", ""},
      // Never a hint that git would take for an option, or that carries
      // outside bytes to the terminal unquoted.
      {"github.com/o/r@-v1", ""},
      {"github.com/o/r@v1\x1b[2J", ""},
      {"github.com/o/r@v1 x", ""},
      {"github.com/o/r@v1@v2", ""},
      {"github.com/o/r:1@v1", ""},
      {"user@evil.example/x", ""},
      {"user.name@evil.example/x", ""},
      {"git@github.com:o/r", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(versionSuffixHint(c.arg), c.hint) << c.arg;
}

}  // namespace
}  // namespace quarnel
