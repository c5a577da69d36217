// What build reads of rpm's own output: the host's version, a tag it
// cannot read, and why rpmbuild stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build/host_rpm.h"
#include "build/rpmbuild_run.h"

namespace quarnel {
namespace {

// The version is the text behind "RPM version ", without the line end; a suffix such as ~rc1 stays
// on it. A line of another form and empty output both give an empty string, so that is the value a
// caller has to check for.
TEST(HostRpm, VersionLine) {
  EXPECT_EQ(rpmVersionOf("RPM version 4.18.0\n"), "4.18.0");
  EXPECT_EQ(rpmVersionOf("RPM version 4.20.0~rc1\n"), "4.20.0~rc1");
  EXPECT_EQ(rpmVersionOf("rpm 4.18\n"), "");
  EXPECT_EQ(rpmVersionOf(""), "");
}

TEST(HostRpm, UnknownTagRefusal) {
  struct Case {
    std::string output;
    std::string refusal;
  };
  // The tag runs from behind "Unknown tag: " to the colon that ends it, so its value is dropped
  // and a qualifier such as (conf) is kept. BuildSystem and buildoption get the hint about 4.20,
  // Frobnicate gets none. Other errors and empty output give an empty refusal.
  const std::vector<Case> cases = {
      {"warning: x\nerror: line 19: Unknown tag: BuildSystem:    golangmodules\n",
       "rpm 4.18.0 cannot read the tag BuildSystem (line 19; rpm reads it from 4.20 on)"},
      {"error: line 7: Unknown tag: buildoption(conf): --x\n",
       "rpm 4.18.0 cannot read the tag buildoption(conf) (line 7; rpm reads it from 4.20 on)"},
      {"error: line 3: Unknown tag: Frobnicate: yes\n", "rpm 4.18.0 cannot read the tag Frobnicate (line 3)"},
      {"error: line 3: Empty tag: Summary:\n", ""},
      {"error: Bad exit status from /tmp/x (%build)\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unknownTagRefusal(c.output, "4.18.0"), c.refusal) << c.output;
}

TEST(HostRpm, AutospecFallbacksOnlyForWhatIsMissing) {
  // The two flags stand for autorelease and autochangelog, in that order. A missing one adds two
  // arguments, --define and then name and body as one string; %{nil} expands to nothing.
  EXPECT_EQ(autospecFallbacks(HostRpm{"4.18.0", false, false}),
            (std::vector<std::string>{"--define", "autorelease 1", "--define", "autochangelog %{nil}"}));
  EXPECT_EQ(autospecFallbacks(HostRpm{"4.19.1", true, false}),
            (std::vector<std::string>{"--define", "autochangelog %{nil}"}));
  EXPECT_EQ(autospecFallbacks(HostRpm{"4.19.1", true, true}), std::vector<std::string>{});
  EXPECT_EQ(autospecNote(HostRpm{"4.19.1", true, true}), "");
  EXPECT_EQ(autospecNote(HostRpm{"4.19.1", false, true}),
            "INFO: rpm 4.19.1 has no rpmautospec macros: building with %autorelease as 1");
}

TEST(RpmbuildFailure, ReasonFromTheLog) {
  struct Case {
    std::string name;
    std::string log;
    std::string reason;
    std::vector<std::string> missing;
  };
  // For a bad exit status the reason is the last line with text before it: the blank line is
  // skipped and tabs become blanks, so "FAIL\tex/x\t0.01s" turns into "%check: FAIL ex/x 0.01s".
  // Failed dependencies also fill missing, without the "is needed by" part.
  const std::vector<Case> cases = {
      {"a script's exit status, with the line printed before it",
       "Executing(%check): /bin/sh -e /tmp/t/rpm-tmp.1\n+ go test ./...\n--- FAIL: TestX (0.00s)\nFAIL\tex/x\t0.01s\n\n"
       "error: Bad exit status from /tmp/t/rpm-tmp.1 (%check)\n\nRPM build errors:\n"
       "    Bad exit status from /tmp/t/rpm-tmp.1 (%check)\n",
       "%check: FAIL ex/x 0.01s", {}},
      {"the requirements",
       "error: Failed build dependencies:\n\tgo >= 1.21 is needed by t-1-1.x86_64\n\tgcc is needed by t-1-1.x86_64\n",
       "missing build dependencies: go >= 1.21 and gcc", {"go >= 1.21", "gcc"}},
      {"another error line", "Processing files: t-1-1\nerror: File not found: /tmp/t/BUILDROOT/usr/bin/t\n",
       "File not found: /tmp/t/BUILDROOT/usr/bin/t", {}},
      {"a control character from the build", "\x1b[31mred\n" "error: Bad exit status from /x (%build)\n",
       "%build: \\x1b[31mred", {}},
      {"no error line", "all fine\n", "", {}},
  };
  for (const auto& c : cases) {
    BuildFailure f = failureOf(c.log);
    EXPECT_EQ(f.reason, c.reason) << c.name;
    EXPECT_EQ(f.missing, c.missing) << c.name;
  }
}

}  // namespace
}  // namespace quarnel
