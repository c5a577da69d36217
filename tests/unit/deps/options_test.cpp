/*
 * Feeds argument lists to parseDepsOptions and compares every field of the result with a table
 * row. The rows cover both ways to give a value, "-jobs=3" and "--jobs 1", with one dash or two.
 * Fields that an argument list does not mention must keep their defaults.
 */
#include "deps/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// The error paths end the process; the e2e tests cover them.
TEST(ParseDepsOptions, ValidArgumentLists) {
  struct Case {
    std::vector<std::string> args;
    std::string gopkg;
    std::vector<std::string> provides;
    bool pack, json;
    int jobs;  // 0: the default
    bool allowUnknownHoster, forcePrerelease;
  };
  const std::vector<Case> cases = {
      {{"github.com/o/r"}, "github.com/o/r", {}, false, false, 0, false, false},
      {{"https://github.com/o/r"}, "github.com/o/r", {}, false, false, 0, false, false},
      {{"-provides", "repo/", "-provides=list.txt", "example.test/m"},
       "example.test/m", {"repo/", "list.txt"}, false, false, 0, false, false},
      {{"-pack", "-json", "-jobs=3", "github.com/o/r"}, "github.com/o/r", {}, true, true, 3, false, false},
      {{"--jobs", "1", "-allow_unknown_hoster", "-force_prerelease", "example.test/m"},
       "example.test/m", {}, false, false, 1, true, true},
      {{"-pack=false", "-json=true", "github.com/o/r"}, "github.com/o/r", {}, false, true, 0, false, false},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    DepsOptions o = parseDepsOptions(c.args);
    EXPECT_EQ(o.gopkg, c.gopkg) << what;
    EXPECT_EQ(o.provides, c.provides) << what;
    EXPECT_EQ(o.pack, c.pack) << what;
    EXPECT_EQ(o.json, c.json) << what;
    // The default number of jobs is not fixed here, only that it is at least one.
    if (c.jobs == 0) {
      EXPECT_GE(o.jobs, 1) << what;
    } else {
      EXPECT_EQ(o.jobs, c.jobs) << what;
    }
    EXPECT_EQ(o.allowUnknownHoster, c.allowUnknownHoster) << what;
    EXPECT_EQ(o.forcePrerelease, c.forcePrerelease) << what;
  }
}

}  // namespace
}  // namespace quarnel
