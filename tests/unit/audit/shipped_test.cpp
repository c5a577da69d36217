/*
 * Checks how the modules a package ships, and their versions, are recovered from its spec file,
 * its vendor/modules.txt and its source address. The bundled modules come from
 * modulesFromVendorTxt, or from the licence comments of the spec when there is no archive to read.
 * The package's own version comes from ownModuleVersion, which takes a tag of the kind
 * tagFromSource0 returns and otherwise works from the version in the spec. Where a version cannot
 * be recovered exactly, several candidates are kept and the result is marked approximate.
 */
#include "audit/shipped.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/vendor_modules.h"

namespace quarnel {
namespace {

// Leading slashes, "." components, doubled slashes and a trailing slash are dropped, so an archive
// member is found however its path was written.
TEST(TarExtractedPath, EverySpellingOfOnePath) {
  for (const char* spelling : {"vendor/modules.txt", "./vendor/modules.txt", "/vendor/modules.txt",
                               "vendor//modules.txt", "./vendor/./modules.txt", ".//vendor/modules.txt/"}) {
    EXPECT_EQ(tarExtractedPath(spelling), "vendor/modules.txt") << spelling;
  }
  // A ".." is left as it stands and not resolved, so this spelling does not compare equal to
  // vendor/modules.txt.
  EXPECT_EQ(tarExtractedPath("vendor/../vendor/modules.txt"), "vendor/../vendor/modules.txt");
  EXPECT_EQ(tarExtractedPath("x/vendor/modules.txt"), "x/vendor/modules.txt");
}

// modules.txt and the spec's bundled Provides lines must name the same
// modules at the same versions: a swapped or hand-made archive is an error.
TEST(CheckBundledProvides, ModulesTxtAndTheSpecAgree) {
  // The module onlyreq has no package line: it is required but not vendored, so the spec must not
  // list it as bundled.
  const std::string modulesTxt =
      "# example.test/a v1.2.0-rc.1\n## explicit\nexample.test/a\n"
      "# example.test/old v2.6.1+incompatible\n## explicit\nexample.test/old\n"
      "# example.test/r v1.0.0 => example.test/fork v1.1.0\n## explicit\nexample.test/r\n"
      "# example.test/onlyreq v1.1.0\n## explicit\n";
  auto modules = parseVendorModules(modulesTxt);
  ASSERT_TRUE(modules);
  // A hyphen is not allowed in an RPM version, so the prerelease -rc.1 is written as ~rc.1.
  const std::string a = "Provides:       bundled(golang(example.test/a)) = 1.2.0~rc.1\n";
  // The +incompatible suffix is left out of the RPM version.
  const std::string old = "Provides:       bundled(golang(example.test/old)) = 2.6.1\n";
  // A replaced module keeps its own name but has the version of its replacement, 1.1.0 and not
  // 1.0.0. The line ends in a carriage return and has to match all the same.
  const std::string r = "Provides:       bundled(golang(example.test/r)) = 1.1.0\r\n";
  struct Case {
    std::string what, spec, error;
  };
  // The comparison runs both ways: a vendored module without a line in the spec and a line without
  // a vendored module are both errors. A differing version gives one message that names both
  // versions.
  const std::vector<Case> cases = {
      {"agree", "Name: x\n" + a + old + r, ""},
      {"another version", a + "Provides:       bundled(golang(example.test/old)) = 2.6.0\n" + r,
       "vendor/modules.txt bundles example.test/old v2.6.1+incompatible, the spec file says "
       "bundled(golang(example.test/old)) = 2.6.0"},
      {"a module missing", a + r,
       "vendor/modules.txt bundles example.test/old v2.6.1+incompatible, the spec file has no "
       "bundled(golang(example.test/old)) line"},
      {"a module more", a + old + r + "Provides:       bundled(golang(example.test/onlyreq)) = 1.1.0\n",
       "the spec file says bundled(golang(example.test/onlyreq)) = 1.1.0, vendor/modules.txt bundles no such module"},
  };
  for (const auto& c : cases) {
    Status st = checkBundledProvides(*modules, c.spec);
    // An empty expected error stands for success.
    EXPECT_EQ(st.ok() ? "" : st->message(), c.error) << c.what;
  }
}

// The part after # only names the downloaded file, so the tag is read from the address before it.
TEST(TagFromSource0, RecoversTheTagAHosterArchiveNames) {
  struct Case {
    // An empty tag means that the address names none.
    std::string source0, version, tag;
  };
  // The spec's macros are expanded first and the percent-encoding of the address is decoded after
  // that: "50%%25" becomes "50%25" and then "50%". In the same way v1.0.0%2Bmeta gives
  // v1.0.0+meta. A tag written out in the address is taken as it stands, so v1.4.0-rc.2 keeps the
  // dot that 1.4.0~rc2 has lost.
  const std::vector<Case> cases = {
      {"https://github.com/o/r/archive/v%{version}.tar.gz#/%{_name}-%{version}.tar.gz", "1.4.0", "v1.4.0"},
      // The RPM form is lossy: the tag is written out where the version is not in it.
      {"https://github.com/o/r/archive/v1.4.0-rc.2.tar.gz#/%{_name}-%{version}.tar.gz", "1.4.0~rc2", "v1.4.0-rc.2"},
      {"https://github.com/o/r/archive/release-%{version}.tar.gz#/%{_name}-%{version}.tar.gz", "2.0", "release-2.0"},
      {"https://gitlab.com/o/r/-/archive/v%{version}/r-v%{version}.tar.gz#/%{_name}-%{version}.tar.gz", "0.3.1", "v0.3.1"},
      {"https://codeberg.org/o/r/archive/v%{version}.tar.gz#/%{_name}-%{version}.tar.gz", "1.0.0", "v1.0.0"},
      {"https://github.com/o/r/archive/v1.0.0%2Bmeta.tar.gz#/x.tar.gz", "1.0.0", "v1.0.0+meta"},
      {"https://github.com/o/r/archive/50%%25.tar.gz#/x.tar.gz", "1", "50%"},
      // A commit is no tag.
      {"https://github.com/o/r/archive/%{commit_id}.tar.gz#/%{_name}-%{version}.tar.gz", "0.git20231114.a91f3d0", ""},
      {"https://github.com/o/r/archive/a91f3d0.tar.gz#/%{_name}-%{version}.tar.gz", "1.2.0.20231114+gita91f3d0", ""},
      {"%{name}_%{version}.orig.tar.xz", "1.0.0", ""},
      {"https://example.test/r-1.0.tar.gz", "1.0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tagFromSource0(c.source0, c.version), c.tag) << c.source0;
}

// With a version tag the result is exact. Without one, the Go version is rebuilt from the RPM
// version, the commit and the module path.
TEST(OwnModuleVersion, IsTheTagOrWhatTheSpecHolds) {
  struct Case {
    std::string version, commitId;
    PackageForm form;
    std::string tag, modulePath;
    // The versions the module may be, in a fixed order, because the first one is also the version
    // displayed.
    std::vector<std::string> candidates;
    bool approximate;
  };
  // A pseudo-version holds the first 12 characters of the commit, here abcdef123456.
  const std::string hash = "abcdef1234567890abcdef1234567890abcdef12";
  // Without a tag 1.4.0~rc2 may be rc2 or rc.2, so both are candidates. A snapshot gives the day
  // but not the time, so the candidates are its first and last second. A commit after 1.2.0 sorts
  // before the next patch release and becomes v1.2.1-0 with the date. One after a prerelease
  // appends .0 and the date, and two spellings with two times make four candidates. The path sets
  // the major version: /v3 gives v3.0.0, and the .v2 of gopkg.in avoids +incompatible.
  const std::vector<Case> cases = {
      {"1.4.0", "", PackageForm::release, "v1.4.0", "github.com/o/r", {"v1.4.0"}, false},
      {"1.4.0~rc2", "", PackageForm::release, "v1.4.0-rc.2", "github.com/o/r", {"v1.4.0-rc.2"}, false},
      {"1.4.0", "", PackageForm::release, "", "github.com/o/r", {"v1.4.0"}, false},
      {"1.4.0~rc2", "", PackageForm::release, "", "github.com/o/r", {"v1.4.0-rc2", "v1.4.0-rc.2"}, true},
      {"1.4.0~beta", "", PackageForm::release, "", "github.com/o/r", {"v1.4.0-beta"}, true},
      {"1.4", "", PackageForm::release, "release-1.4", "github.com/o/r", {"v1.4.0"}, true},
      {"2.62.0", "", PackageForm::release, "v2.62.0", "github.com/cli/cli/v2", {"v2.62.0"}, false},
      // A major version 2 or more without /vN is +incompatible to go.
      {"2.7.0", "", PackageForm::release, "v2.7.0", "github.com/o/r", {"v2.7.0+incompatible"}, false},
      {"2.7.0", "", PackageForm::release, "", "gopkg.in/yaml.v2", {"v2.7.0"}, false},
      {"0.git20231114.abcdef1", hash, PackageForm::snapshot, "", "github.com/o/r",
       {"v0.0.0-20231114000000-abcdef123456", "v0.0.0-20231114235959-abcdef123456"}, true},
      {"0.git20231114.abcdef1", hash, PackageForm::snapshot, "", "github.com/o/r/v3",
       {"v3.0.0-20231114000000-abcdef123456", "v3.0.0-20231114235959-abcdef123456"}, true},
      {"1.2.0.20231114+gitabcdef1", "", PackageForm::forcedPrerelease, "", "github.com/o/r",
       {"v1.2.1-0.20231114000000-abcdef1", "v1.2.1-0.20231114235959-abcdef1"}, true},
      {"1.3.0~rc1.20231114+gitabcdef1", "", PackageForm::forcedPrerelease, "", "github.com/o/r",
       {"v1.3.0-rc1.0.20231114000000-abcdef1", "v1.3.0-rc1.0.20231114235959-abcdef1",
        "v1.3.0-rc.1.0.20231114000000-abcdef1", "v1.3.0-rc.1.0.20231114235959-abcdef1"},
       true},
  };
  for (const auto& c : cases) {
    PackageSpec spec;
    spec.version = c.version;
    spec.commitId = c.commitId;
    spec.form = c.form;
    ShippedModule m;
    // The result is written into the module passed in: candidates, version and the approximate
    // flag.
    ownModuleVersion(spec, c.tag, c.modulePath, m);
    EXPECT_EQ(m.candidates, c.candidates) << c.version << " " << c.tag;
    EXPECT_EQ(m.version, c.candidates.front()) << c.version;
    EXPECT_EQ(m.approximateVersion, c.approximate) << c.version << " " << c.tag;
  }
}

// The code that ships is the replacement's, so its path and version are the ones to look up, while
// the module keeps the name the package imports.
TEST(BundledModules, ReplacementsAreCheckedAsWhatIsBundled) {
  auto modules = parseVendorModules(
      "# example.test/b v1.0.0\n## explicit; go 1.20\nexample.test/b\nexample.test/b/sub\n"
      "# example.test/a v1.2.0 => example.test/fork v1.3.0\n## explicit\nexample.test/a\n"
      "# example.test/local v0.0.0 => ./third_party/local\n## explicit\nexample.test/local\n"
      "# example.test/unused v1.1.0\n## explicit\n");
  ASSERT_TRUE(modules) << modules.error().message();
  // The result is sorted by module path: the input starts with b, the output with a.
  std::vector<ShippedModule> out = modulesFromVendorTxt(*modules);
  ASSERT_EQ(out.size(), 3u);  // a module without packages ships nothing
  EXPECT_EQ(out[0].module, "example.test/a");
  EXPECT_EQ(out[0].checkPath, "example.test/fork");
  EXPECT_EQ(out[0].replacement, "example.test/fork v1.3.0");
  EXPECT_EQ(out[0].candidates, (std::vector<std::string>{"v1.3.0"}));
  EXPECT_TRUE(out[0].checked);
  EXPECT_EQ(out[1].module, "example.test/b");
  EXPECT_EQ(out[1].packages, (std::vector<std::string>{"example.test/b", "example.test/b/sub"}));
  EXPECT_EQ(out[1].version, "v1.0.0");
  EXPECT_EQ(out[2].module, "example.test/local");
  // A replacement that is a directory has a path but no version, so the module is marked as not
  // checked.
  EXPECT_EQ(out[2].replacement, "./third_party/local");
  EXPECT_EQ(out[2].version, "");
  EXPECT_FALSE(out[2].checked);
  for (const auto& m : out) {
    EXPECT_EQ(m.role, ModuleRole::bundled);
    // The package lines of modules.txt tell exactly what ships, unlike the licence lines in the
    // next test.
    EXPECT_TRUE(m.packagesKnown);
  }
}

TEST(BundledModules, TheLicenceLinesNameThemWhenTheArchiveIsMissing) {
  // Reading stops at the License tag, so example.test/after is not taken. A module without a
  // licence file still ships and is listed. The odd characters in the first file list must not
  // upset the reading of the module and version before it.
  const std::string spec =
      "Summary:        x\n"
      "# Bundled licences:\n"
      "# example.test/pseudo v0.0.0-20210101120000-abcdef123456: BSD-3-Clause (LICENCE, NOTICE 50%% [a] $b.txt)\n"
      "# example.test/greet v1.2.0: MIT (LICENSE)\n"
      "# example.test/nolicense v1.0.0: TODO (no licence files)\n"
      "License:        MIT AND TODO\n"
      "# example.test/after v9.9.9: MIT (LICENSE)\n";
  std::vector<ShippedModule> out = modulesFromLicenceLines(spec);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].module, "example.test/greet");
  EXPECT_EQ(out[1].module, "example.test/nolicense");
  EXPECT_EQ(out[2].module, "example.test/pseudo");
  EXPECT_EQ(out[2].candidates, (std::vector<std::string>{"v0.0.0-20210101120000-abcdef123456"}));
  // The lines name modules but no packages, so an advisory for a single package cannot be ruled
  // out from them.
  for (const auto& m : out) EXPECT_FALSE(m.packagesKnown);
  EXPECT_TRUE(modulesFromLicenceLines("Name: x\n").empty());
}

// At most one directory may come before go.mod, and a leading "./" does not count as one. Deeper
// files belong to nested or vendored modules, and an absolute path is refused.
TEST(TopGoMod, OnlyTheTarballsOwnGoMod) {
  for (const char* yes : {"tool-1.0.0/go.mod", "./tool/go.mod", "go.mod"}) EXPECT_TRUE(isTopGoMod(yes)) << yes;
  for (const char* no : {"tool-1.0.0/sub/go.mod", "tool/vendor/x/go.mod", "tool/go.mod.orig", "/go.mod"}) {
    EXPECT_FALSE(isTopGoMod(no)) << no;
  }
}

}  // namespace
}  // namespace quarnel
