// The pure parts of the deps command: go.mod requirements, version order,
// the build order with its cycle breaks, the reason read from a pack log.
#include <gtest/gtest.h>

#include "deps/gomod.h"
#include "deps/order.h"
#include "deps/pack_jobs.h"
#include "deps/status_line.h"

namespace quarnel {
namespace {

// Both the single-line and the block form count, and the space after require may be a tab.
// Trailing comments, the quotes around a path and the carriage return at the end are dropped. A
// blank line doesn't end the block, and a line with one word and no version is skipped instead of
// failing the file. The replace and exclude lines add nothing, so github.com/a/b keeps v1.2.3.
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
  EXPECT_EQ(goModRequirements(goMod), (std::map<std::string, std::string, std::less<>>{
                                          {"github.com/a/b", "v1.2.3"},
                                          {"github.com/c/d", "v0.0.0-20240101000000-abcdef123456"},
                                          {"github.com/e/f", "v2.0.0+incompatible"},
                                          {"golang.org/x/text", "v0.14.0"},
                                      }));
}

TEST(GoMod, VersionsComparedAsAPackagerReadsThem) {
  struct Case {
    std::string older, newer;
  };
  // Numbers compare by value, so 2.0.0 is older than 10.0.0 although "2" sorts after "1" as text.
  // A suffix such as -rc1 or ~rc1 puts a version before its release, while one that starts with ^
  // puts it after. The two v0.0.0 pseudo-versions differ in their timestamps, which decide between
  // them.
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
    // Swapping the arguments must flip the sign. A comparison that answered "less" for both orders
    // would pass the first check alone.
    EXPECT_LT(compareVersions(c.older, c.newer), 0);
    EXPECT_GT(compareVersions(c.newer, c.older), 0);
  }
  // A leading v, missing parts at the end and leading zeros make no difference: 1.2 counts as
  // 1.2.0, and 01 as 1.
  EXPECT_EQ(compareVersions("v1.2.0", "1.2"), 0);
  EXPECT_EQ(compareVersions("01.2", "1.2.0"), 0);
}

// Writes a step as its module name and a space, with the entries of before in parentheses. Those
// are requirements that get built later than the step, where a cycle was broken. The space after
// the last step is part of the expected strings.
std::string orderString(const std::vector<BuildStep>& steps) {
  std::string out;
  for (const auto& s : steps) {
    out += s.module;
    if (!s.before.empty()) {
      out += "(before";
      for (const auto& b : s.before) out += " " + b;
      out += ")";
    }
    out += " ";
  }
  return out;
}

TEST(BuildOrder, RequirementsFirstAndOneBreakPerCycle) {
  using Needs = std::map<std::string, std::set<std::string>>;
  struct Case {
    std::string name;
    Needs needs;
    std::string order;
  };
  // In the case of two cycles through one module, a-b-c-a and a-c-a share the requirement of c on
  // a. Setting that one aside opens both, so c comes first, marked (before a), and b and a follow
  // with their needs met.
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"chain", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, "c b a "},
      {"diamond", {{"top", {"l", "r"}}, {"l", {"z"}}, {"r", {"z"}}, {"z", {}}}, "z l r top "},
      {"requirements before their users, whatever the names", {{"a", {"z"}}, {"z", {"m"}}, {"m", {}}},
       "m z a "},
      {"outside requirements and itself are ignored", {{"a", {"a", "elsewhere"}}}, "a "},
      {"two-cycle", {{"a", {"b"}}, {"b", {"a"}}, {"app", {"a", "b"}}}, "b(before a) a app "},
      {"two cycles through one module, one break",
       {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}},
       "c(before a) b a d "},
      {"two separate cycles, two breaks", {{"a", {"b"}}, {"b", {"a"}}, {"x", {"y"}}, {"y", {"x"}}},
       "b(before a) a y(before x) x "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orderString(buildOrder(c.needs)), c.order);
  }
}

// A colon closes a group, so "c x : b : a : " is three groups, the first with two modules.
std::string groupsString(const std::vector<std::vector<std::string>>& groups) {
  std::string out;
  for (const auto& g : groups) {
    for (const auto& m : g) out += m + " ";
    out += ": ";
  }
  return out;
}

// buildGroups takes the steps of buildOrder along with the needs, because in a cycle the needs
// alone can't say which module goes first. With a and b needing each other, the order puts b
// before a, and the groups must agree.
TEST(BuildGroups, EachAfterTheGroupsOfItsNeeds) {
  using Needs = std::map<std::string, std::set<std::string>>;
  struct Case {
    std::string name;
    Needs needs;
    std::string groups;
  };
  // In the case with a long and a short branch, x needs nothing, so it joins c in the first group,
  // although its user a comes two groups later.
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"chain", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, "c : b : a : "},
      {"diamond, each group sorted", {{"top", {"r", "l"}}, {"r", {"z"}}, {"l", {"z"}}, {"z", {}}},
       "z : l r : top : "},
      {"a long and a short branch: the short one waits for nothing more", {{"a", {"b", "x"}}, {"b", {"c"}}, {"c", {}}, {"x", {}}},
       "c x : b : a : "},
      {"independent modules in one group", {{"p", {}}, {"q", {}}, {"r", {}}}, "p q r : "},
      {"outside requirements and itself are ignored", {{"a", {"a", "elsewhere"}}}, "a : "},
      {"two-cycle: broken where the order breaks it", {{"a", {"b"}}, {"b", {"a"}}, {"app", {"a", "b"}}},
       "b : a : app : "},
      {"three-cycle", {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}}, "c : b : a : d : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(groupsString(buildGroups(buildOrder(c.needs), c.needs)), c.groups);
  }
}

TEST(PackJobs, ReasonIsTheLastLogLine) {
  struct Case {
    std::string log, reason;
  };
  // Carriage returns split the log as newlines do, pieces with nothing but blanks are passed over,
  // and a date and time at the start of the line is cut off. In the third case the indented
  // "Binary: b" is the last line with text, so it wins over the earlier "Done!".
  const std::vector<Case> cases = {
      {"", ""},
      {"2026/01/02 03:04:05 Could not create spec file: x\n", "Could not create spec file: x"},
      {"a\n2026/01/02 03:04:05 Done!\n\nPackaging successfully created in /d\n    Binary: b\n\n",
       "Binary: b"},
      {"2026/01/02 03:04:05 fatal one\n\r  \r\r\n\n", "fatal one"},
      {"go get: 1.00 KiB\r\rno timestamp here", "no timestamp here"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control characters, so a carriage return in the log can't garble the
    // trace.
    SCOPED_TRACE(::testing::PrintToString(c.log));
    EXPECT_EQ(lastLogLine(c.log), c.reason);
  }
}

TEST(StatusLine, TextFitsOneTerminalLine) {
  EXPECT_EQ(StatusLine::text("analysed", 3, 2, 5, ""), "analysed 3, running 2, waiting 5");
  EXPECT_EQ(StatusLine::text("packed", 0, 1, 0, "packing github.com/a/b"),
            "packed 0, running 1, waiting 0: packing github.com/a/b");
  // The counts with their colon and space take 34 characters and the detail 108, 142 together, so
  // the text is cut to 79, one short of an 80-column line.
  EXPECT_EQ(StatusLine::text("analysed", 1, 1, 1, "cloning " + std::string(100, 'x')).size(), 79u);
}

}  // namespace
}  // namespace quarnel
