// The build table and JSON, and the check of the built packages against
// the spec file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build/package_check.h"
#include "build/report.h"

namespace quarnel {
namespace {

// One result for each outcome, with names that need care in the output: a trailing slash and a
// newline.
std::vector<BuildResult> someResults() {
  BuildResult built{"tool", BuildOutcome::built, "", 75.4, "/r/results/tool",
                    {"/r/results/tool/tool-1-1.src.rpm", "/r/results/tool/tool-1-1.x86_64.rpm"},
                    "/r/results/tool/build.log"};
  BuildResult failed{"slow/", BuildOutcome::failed, "%check: FAIL", 3700, "/r/results/slow", {},
                     "/r/results/slow/build.log"};
  BuildResult refused{"lib\nx", BuildOutcome::refused, "no spec file", 0, "/r/results/lib", {}, ""};
  return {built, failed, refused};
}

// Packages are shown by file name without their directory, and a dash stands for no packages or no
// time. The name with a newline is quoted and escaped so that its row stays on one line. 3700
// seconds are 1h01m40s.
TEST(BuildReport, Table) {
  EXPECT_EQ(buildTable(someResults()),
            "PACKAGE   RESULT                 TIME      PACKAGES\n"
            "tool      built                  1m15s     tool-1-1.src.rpm tool-1-1.x86_64.rpm\n"
            "slow/     failed: %check: FAIL   1h01m40s  -\n"
            "\"lib\\nx\"  refused: no spec file  -         -\n");
}

// Keys are in alphabetical order. An empty reason or log becomes null, while an empty package list
// stays a list, so a reader can loop over it without a check.
TEST(BuildReport, Json) {
  EXPECT_EQ(buildJson({someResults()[0], someResults()[2]}),
            "[\n"
            "  {\n"
            "    \"log\": \"/r/results/tool/build.log\",\n"
            "    \"package\": \"tool\",\n"
            "    \"packages\": [\n"
            "      \"/r/results/tool/tool-1-1.src.rpm\",\n"
            "      \"/r/results/tool/tool-1-1.x86_64.rpm\"\n"
            "    ],\n"
            "    \"reason\": null,\n"
            "    \"result\": \"built\",\n"
            "    \"results_dir\": \"/r/results/tool\",\n"
            "    \"seconds\": 75.4\n"
            "  },\n"
            "  {\n"
            "    \"log\": null,\n"
            "    \"package\": \"lib\\nx\",\n"
            "    \"packages\": [],\n"
            "    \"reason\": \"no spec file\",\n"
            "    \"result\": \"refused\",\n"
            "    \"results_dir\": \"/r/results/lib\",\n"
            "    \"seconds\": 0.0\n"
            "  }\n"
            "]\n");
}

// Seconds are rounded before they are split into units: 59.6 becomes 60 and prints as 1m00s, not
// as 60s. A negative time counts as zero.
TEST(BuildReport, Durations) {
  EXPECT_EQ(durationText(0), "0s");
  EXPECT_EQ(durationText(59.4), "59s");
  EXPECT_EQ(durationText(59.6), "1m00s");
  EXPECT_EQ(durationText(3599), "59m59s");
  EXPECT_EQ(durationText(3600), "1h00m00s");
  EXPECT_EQ(durationText(-1), "0s");
}

// Provides and commands are each compared in both directions, and an empty text means that the two
// sides agree.
TEST(PackageCheck, DifferencesNameBothSides) {
  ExpandedSpec spec;
  spec.bundledProvides = {"bundled(golang(a)) = 1", "bundled(golang(b)) = 2"};
  // The second entry is a pattern: it covers x-1 as well as x-2.
  spec.binEntries = {"/usr/bin/one", "/usr/bin/x-*"};
  struct Case {
    std::string name;
    PackageContents contents;
    std::string mismatch;
  };
  // A provide with another version differs on both sides: b = 3 is reported as missing from the
  // spec, and b = 2 as missing from the packages.
  const std::vector<Case> cases = {
      {"the same", {{"bundled(golang(a)) = 1", "bundled(golang(b)) = 2"}, {"/usr/bin/one", "/usr/bin/x-1", "/usr/bin/x-2"}},
       ""},
      {"a provide of another version and one more",
       {{"bundled(golang(a)) = 1", "bundled(golang(b)) = 3", "bundled(golang(c)) = 1"}, {"/usr/bin/one", "/usr/bin/x-1"}},
       "the packages provide bundled(golang(b)) = 3 and bundled(golang(c)) = 1, the spec file does not; the spec file "
       "provides bundled(golang(b)) = 2, the packages do not"},
      {"a command too many and one missing",
       {{"bundled(golang(a)) = 1", "bundled(golang(b)) = 2"}, {"/usr/bin/two", "/usr/bin/x-1"}},
       "the packages install /usr/bin/two, the spec file names no such command; the spec file names /usr/bin/one, the "
       "packages do not install it"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentsMismatch(spec, c.contents), c.mismatch) << c.name;

  ExpandedSpec whole;
  // A spec that packages the whole directory names no single command, so any command in it fits,
  // and so does none.
  whole.binEntries = {"/usr/bin"};
  EXPECT_EQ(contentsMismatch(whole, {{}, {"/usr/bin/a"}}), "");
  EXPECT_EQ(contentsMismatch(whole, {{}, {}}), "");
  ExpandedSpec listed;
  // The commands are in a list file that the spec text does not show, so an installed command the
  // spec does not name is no mismatch here.
  listed.filesFromList = true;
  EXPECT_EQ(contentsMismatch(listed, {{}, {"/usr/bin/a"}}), "");
}

}  // namespace
}  // namespace quarnel
