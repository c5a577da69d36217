/*
 * Holds the builders of the lines quarnel owns in a spec against the recognisers that find them
 * again. A full vendored spec is written once and each of its lines is put to each recogniser,
 * which must pick exactly what its builder made. The other tests go line by line through the go
 * requirement, the package requirements and the commit id, with near misses that have to be left
 * to the packager. A change in the form of a line therefore has to be made in builder and
 * recogniser together.
 */
#include "spec/owned_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/format.h"
#include "spec/writer.h"

namespace quarnel {
namespace {

// Every owned line the writer puts into a vendored spec is found again by
// its recogniser, and by no other: a builder that drifts from its
// recogniser would leave update writing a second copy beside the first.
TEST(OwnedLines, EveryWrittenLineIsRecognisedByItsOwnRecogniser) {
  // Picked to be awkward: an upper-case letter in the path, a prerelease version, and a file name
  // with a space, an apostrophe and a percent sign.
  const BundledModule m{"example.test/Odd", "v1.0.0-rc.1", "MIT", {"LICENSE", "it's 100%"}};
  SpecInputs in;
  in.names = {"github.com/o/tool", "tool", "go-github-o-tool", "tool"};
  in.pkgType = packageType::program;
  in.version = {"1.0.0", ""};
  in.summary = "A tool";
  in.longdesc = "Tool.";
  in.license = "MIT";
  in.source = sourceLines(SourceFacts{{}, "o", "tool", "v1.0.0", {"1.0.0", ""}, true, true, TarballCompression::gz});
  // The last value is the go line of go.mod. It has to come out as "go >= 1.21~rc1" in the list of
  // recognisers below.
  in.vendor = VendoredSpec{{m}, {"LICENSE"}, {"README.md"}, "tool-1.0.0", "./cmd/tool", {}, {}, {}, {}, {}, {}, "1.21rc1"};
  const std::string text = specText(in);

  struct Recogniser {
    std::string name;
    std::function<bool(std::string_view)> test;
    std::vector<std::string> built;  // the lines it must find in the file
  };
  const std::vector<Recogniser> recognisers = {
      {"bundled provides", isBundledProvidesLine, {bundledProvidesLine(m)}},
      {"licence install", isBundledLicenseInstallLine, bundledLicenseInstallLines()},
      {"licence files", isBundledLicenseFilesLine, {bundledLicenseFilesLine()}},
      {"binary install", isBinaryInstallLine, {binaryInstallLine()}},
      {"program build", isProgramBuildLine, {programBuildLine("./cmd/tool")}},
      {"prep removal", isPrepRemoveLine, {prepRemoveLine("")}},
      {"go requirement", isBuildRequiresGoLine, {"BuildRequires:  go >= 1.21~rc1"}},
  };
  for (const auto& r : recognisers) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> found;
    for (std::string_view line : split(text, '\n')) {
      if (r.test(line)) found.emplace_back(line);
    }
    // Comparing the lists demands that each built line is there once and in order, and that the
    // recogniser takes no other line of the spec.
    EXPECT_EQ(found, r.built);
  }
  // These lines have no recogniser in the table, so they are searched with a newline on both
  // sides, which accepts them only as whole lines.
  for (std::string_view line : {kBuildRequiresGccLine, kBundledLicensesHeader, kBinaryFilesLine}) {
    EXPECT_NE(text.find("\n" + std::string(line) + "\n"), std::string::npos) << line;
  }
  // The block must stand directly above the License line, with nothing between them.
  EXPECT_NE(text.find("\n" + bundledLicensesBlock({m}) + "\n" + licenseLine("MIT") + "\n"), std::string::npos);
  // Reads the name back from the built line. The "v" is gone and "-rc.1" has become "~rc.1", which
  // rpm sorts before the release.
  EXPECT_EQ(bundledProvidesName(bundledProvidesLine(m)), "example.test/Odd = 1.0.0~rc.1");
}

// The go line of go.mod as rpm orders versions: a prerelease before its
// release; anything else gives no version at all, never a broken line.
TEST(OwnedLines, GoRequirementFromTheGoLine) {
  // At least two numbers are needed, so "1" and "1." fall back to the bare requirement. So do a
  // prerelease word without its number, one in upper case, and anything with a macro or a second
  // word in it. The 40 digits show that length is bounded too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.18", "BuildRequires:  go >= 1.18"},
      {"1.21.3", "BuildRequires:  go >= 1.21.3"},
      {"1.21rc1", "BuildRequires:  go >= 1.21~rc1"},
      {"1.22beta2", "BuildRequires:  go >= 1.22~beta2"},
      {"", "BuildRequires:  go"},
      {"1", "BuildRequires:  go"},
      {"1.", "BuildRequires:  go"},
      {"1..2", "BuildRequires:  go"},
      {".1", "BuildRequires:  go"},
      {"1.21rc", "BuildRequires:  go"},
      {"1.21-rc1", "BuildRequires:  go"},
      {"1.21rc1x", "BuildRequires:  go"},
      {"1.21RC1", "BuildRequires:  go"},
      {"1.2%{x}", "BuildRequires:  go"},
      {"1.2 gcc", "BuildRequires:  go"},
      {"1." + std::string(40, '1'), "BuildRequires:  go"},
  };
  for (const auto& [goLine, line] : cases) {
    EXPECT_EQ(buildRequiresGoLine(goLine), line) << goLine;
    // The fallback line must be recognised as well, or update would not find it once go.mod names
    // a version.
    EXPECT_TRUE(isBuildRequiresGoLine(line)) << line;
  }
  // Each is one step from the written form: a second word, no version, another operator, one blank
  // instead of two, another package, a doubled tilde.
  for (std::string line : {"BuildRequires:  go >= 1.2 gcc", "BuildRequires:  go >= ", "BuildRequires:  go > 1.18",
                           "BuildRequires: go", "BuildRequires:  golang >= 1.18", "BuildRequires:  go >= 1.21~~rc1"}) {
    EXPECT_FALSE(isBuildRequiresGoLine(line)) << line;
  }
}

TEST(OwnedLines, RequirementsInExactlyTheWritersForm) {
  struct Case {
    std::string line;
    RequirementTag tag;
    std::string owned;  // "" for the packager's
  };
  // The third case is the second line asked for under the other tag: the text is the writer's, yet
  // it is not owned as a BuildRequires. A version bound, one blank too few or an empty path also
  // make a line the packager's.
  const std::vector<Case> cases = {
      {buildRequiresLine("go(a/b/c)"), RequirementTag::buildRequires, "go(a/b/c)"},
      {requiresLine("go(a/b/c)"), RequirementTag::requires_, "go(a/b/c)"},
      {requiresLine("go(a/b/c)"), RequirementTag::buildRequires, ""},
      {"BuildRequires:  go(a/b/c) >= 1.2", RequirementTag::buildRequires, ""},
      {"BuildRequires: go(a/b/c)", RequirementTag::buildRequires, ""},
      {"BuildRequires:  go()", RequirementTag::buildRequires, ""},
      {"BuildRequires:  golang(a/b/c)", RequirementTag::buildRequires, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ownedRequirement(c.line, c.tag).value_or(""), c.owned);
  }
  // Blanks and tabs may vary here, but the macro name has to match to its end and the directive
  // has to be %define.
  EXPECT_TRUE(isCommitIdLine("%define commit_id abc"));
  EXPECT_TRUE(isCommitIdLine("%define  commit_id\tabc"));
  EXPECT_FALSE(isCommitIdLine("%define commit_idx abc"));
  EXPECT_FALSE(isCommitIdLine("%global commit_id abc"));
}

}  // namespace
}  // namespace quarnel
