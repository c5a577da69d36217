/*
 * Checks how versions are ordered and how a module's newest release is picked from its tags. Two
 * orders are kept apart: rpm's, for package versions such as 1.1.0~rc1, and Go's, for module
 * versions such as v1.1.0-rc.1. The release tests pass plain tag lists through moduleTagsOf, which
 * settles which tags belong to an import path, and then ask for the newest tag or whether a
 * packaged version came from a Go tag. The tests share no state and need neither a repository nor
 * a network.
 */
#include "formats/module_path.h"
#include "source/releases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(RpmVersionCompare, OrdersAsRpmDoes) {
  struct Case {
    std::string a, b;
    int order;
  };
  // Runs of digits compare as numbers, so 1.10 is after 1.9, and runs of letters as text, so rc1
  // is after beta2. A longer version wins when the rest is equal, except that a tilde sorts before
  // the end of the text. A caret sorts after the end but before a further number: 1.0.0^git1 lies
  // between 1.0.0 and 1.0.1.
  const std::vector<Case> cases = {
      {"1.0", "1.0", 0},
      {"1.0", "1.0.1", -1},
      {"1.10", "1.9", 1},
      {"1.010", "1.10", 0},        // leading zeros do not count
      {"1.0.0~rc2", "1.0.0", -1},  // a prerelease before its release
      {"1.0.0~rc2", "1.0.0~rc10", -1},
      {"1.0.0~rc1", "1.0.0~beta2", 1},
      {"1.0.0^git1", "1.0.0", 1},  // a caret after it
      {"1.0.0^git1", "1.0.1", -1},
      {"1.0a", "1.0", 1},
      {"1.0", "1.0a", -1},
      {"1.0.1", "1.0a", 1},        // digits are newer than letters
      {"1.0a", "1.0.1", -1},
      {"0.1.0", "0.git20231114.a91f3d0", 1},
      {"1.2.0", "1.2.0.20240610+git5e0b7c2", -1},
      {"1.2.1", "1.2.0.20240610+git5e0b7c2", 1},
      {"2024-01", "2023-12", 1},
      {"1_0", "1.0", 0},           // separators are all alike
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(rpmVersionCompare(c.a, c.b), c.order);
    // The swapped call must give the exact opposite, so a rule that looks at one side alone is
    // caught without a second row.
    EXPECT_EQ(rpmVersionCompare(c.b, c.a), -c.order);
  }
}

// A Go module's releases are its semantic-version tags of its own major
// version; other tags (foo-v9, go1.22.0, release-2024-01) are none, and a
// higher major version is another module, named but never taken.
TEST(NewestRelease, OnlyTheModulesGoVersionTags) {
  struct Case {
    std::string name;
    std::vector<std::string> tags;
    std::string gopkg;
    // Whether a prerelease may be chosen. A release still wins over its own prerelease when this
    // is set.
    bool prereleases;
    std::string tag;  // "" for none
    // The tag in rpm's spelling: v1.1.0-rc.1 becomes 1.1.0~rc1, with a tilde so that rpm sorts it
    // before 1.1.0.
    std::string version;
    std::string note = "";
    // The major version already packaged. For an import path without a major it raises what may be
    // chosen: with 2, v2.5.0 is taken where 1 would stay at v1.9.0.
    int packagedMajor = 1;
    std::string root = "github.com/o/r";
  };
  const std::string plain = "github.com/o/r";
  // A module in a subdirectory has tags with that directory in front: for /api, api/v1.5.0 counts,
  // while v2.0.0 and apis/v9.0.0 do not. When several higher majors exist, the note names the
  // highest alone, as with v3.0.0 beside v2.5.0.
  const std::vector<Case> cases = {
      {"Go's order, not tag order", {"v1.9.0", "v1.10.0", "v1.2.0"}, plain, false, "v1.10.0", "1.10.0"},
      {"nested modules left out", {"v1.0.0", "api/v2.0.0", "sub/v1.5.0"}, plain, false, "v1.0.0", "1.0.0"},
      {"prereleases left out", {"v1.0.0", "v1.1.0-rc.1", "v1.1.0-preview"}, plain, false, "v1.0.0", "1.0.0"},
      {"prereleases for a prerelease", {"v1.0.0", "v1.1.0-rc.1"}, plain, true, "v1.1.0-rc.1", "1.1.0~rc1"},
      {"a release beats its prerelease", {"v1.1.0", "v1.1.0-rc.1"}, plain, true, "v1.1.0", "1.1.0"},
      {"prereleases in Go's order", {"v1.1.0-rc.2", "v1.1.0-rc.10", "v1.1.0-beta"}, plain, true, "v1.1.0-rc.10",
       "1.1.0~rc10"},
      {"tags without a version", {"stable", "latest", "v0.1.0"}, plain, false, "v0.1.0", "0.1.0"},
      {"only the import path's major", {"v1.9.0", "v2.1.0", "v3.0.0", "v2.0.5"}, plain + "/v2", false, "v2.1.0",
       "2.1.0", "v3.0.0 exists as github.com/o/r/v3, another module", 2},
      {"a higher major is another module", {"v1.9.0", "v3.0.0", "v2.5.0"}, plain, false, "v1.9.0", "1.9.0",
       "v3.0.0 exists as github.com/o/r/v3, another module"},
      {"unless the package already has it (+incompatible)", {"v1.9.0", "v2.5.0", "v3.0.0"}, plain, false, "v2.5.0",
       "2.5.0", "v3.0.0 exists as github.com/o/r/v3, another module", 2},
      {"no release at all", {"api/v1.0.0", "stable"}, plain, false, "", ""},
      {"a version with a slash", {"1.0/x", "v0.9.0"}, plain, false, "v0.9.0", "0.9.0"},
      {"the SemVer tag of two alike", {"1.2.0", "v1.2.0"}, plain, false, "v1.2.0", "1.2.0"},
      {"other naming is no Go version", {"release-2024-01", "release-2023-12"}, plain, false, "", ""},
      {"tags that merely hold a version", {"foo-v9", "go1.22.0", "stable-2", "v9", "v1.2", "V1.3.0", "v01.0.0"},
       plain, false, "", ""},
      {"build metadata and pseudo-versions", {"v1.0.0", "v1.1.0+build.5", "v1.2.0-0.20240101000000-abcdefabcdef"},
       plain, true, "v1.0.0", "1.0.0"},
      {"a module below the root", {"v2.0.0", "api/v1.5.0", "api/v1.4.0", "apis/v9.0.0"}, plain + "/api", false,
       "api/v1.5.0", "1.5.0"},
      {"a major below the root", {"api/v1.5.0", "api/v2.1.0", "v2.2.0"}, plain + "/api/v2", false, "api/v2.1.0",
       "2.1.0", "", 2},
      {"gopkg.in", {"v2.4.0", "v3.0.1", "v3.0.0"}, "gopkg.in/yaml.v3", false, "v3.0.1", "3.0.1", "", 3,
       "gopkg.in/yaml.v3"},
      {"gopkg.in's higher major", {"v2.4.0", "v3.0.1"}, "gopkg.in/yaml.v2", false, "v2.4.0", "2.4.0",
       "v3.0.1 exists as gopkg.in/yaml.v3, another module", 2, "gopkg.in/yaml.v2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseFinding found = newestRelease(c.tags, moduleTagsOf(c.gopkg, c.root), c.packagedMajor, c.prereleases);
    // Compared before the check for an empty tag, so rows without a release also prove that no
    // other major was named.
    EXPECT_EQ(found.otherMajor, c.note);
    if (c.tag.empty()) {
      EXPECT_FALSE(found.newest.has_value());
      continue;
    }
    ASSERT_TRUE(found.newest.has_value());
    EXPECT_EQ(found.newest->tag, c.tag);
    EXPECT_EQ(found.newest->version, c.version);
  }
}

TEST(PackagedFromGoVersion, ByTheTagThatDerivesIt) {
  const ModuleTags root = moduleTagsOf("github.com/o/r", "github.com/o/r");
  const std::vector<std::string> tags = {"v1.0.0", "foo-v9", "go1.22.0", "release-2024-01", "v1.1.0-rc.1"};
  struct Case {
    std::string version;
    bool fromGo;
  };
  // A tag that yields the version decides before its form does: 1.22.0 looks like a Go version,
  // but go1.22.0 yields it, so the answer is false. 1.5.0 matches no tag and passes on its
  // three-part form, which 1.5 lacks.
  for (const Case& c : std::vector<Case>{{"1.0.0", true},
                                         {"1.1.0~rc1", true},
                                         {"9", false},
                                         {"1.22.0", false},
                                         {"2024-01", false},
                                         {"1.5.0", true},  // no tag derives it: its form
                                         {"1.5", false},
                                         {"1.5.0~rc1", true},
                                         {"20240101", false}}) {
    EXPECT_EQ(packagedFromGoVersion(c.version, tags, root, leadingMajor(c.version)), c.fromGo) << c.version;
  }
}

// Go's module version order, for whatever compares module versions.
TEST(CompareGoVersions, AsGoOrdersThem) {
  struct Case {
    std::string a, b;
    int order;
  };
  // A pseudo-version is a prerelease of the next patch: v1.2.4-0.20230101000000-abcdefabcdef comes
  // after v1.2.3 and before v1.2.4.
  const std::vector<Case> cases = {
      {"v1.0.0", "v1.0.0", 0},
      {"v1.2.0", "v1.10.0", -1},
      {"v1.0.0-rc.1", "v1.0.0", -1},
      {"v1.0.0-rc.2", "v1.0.0-rc.10", -1},
      {"v1.0.0-alpha", "v1.0.0-alpha.1", -1},
      {"v1.0.0-1", "v1.0.0-alpha", -1},
      {"v0.0.0-20200124225646-8b5121be2f68", "v0.1.0", -1},
      {"v1.2.4-0.20230101000000-abcdefabcdef", "v1.2.3", 1},
      {"v1.2.4-0.20230101000000-abcdefabcdef", "v1.2.4", -1},
      {"v2.0.0+incompatible", "v2.0.0", 0},
      {"v2.0.0+incompatible", "v1.9.9", 1},
      {"v1.2", "v1.2.0", 0},
      {"bad", "v0.0.1", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    // Reduces the result to its sign, so this table accepts any negative or positive number. The
    // second table of this suite demands exactly -1, 0 or 1.
    EXPECT_EQ(compareGoVersions(c.a, c.b) < 0 ? -1 : compareGoVersions(c.a, c.b) > 0 ? 1 : 0, c.order);
  }
  EXPECT_TRUE(isPseudoVersion("v0.0.0-20200124225646-8b5121be2f68"));
  EXPECT_TRUE(isPseudoVersion("v1.2.3-pre.0.20200124225646-8b5121be2f68"));
  // A prerelease alone is not enough; the two accepted forms end in a 14-digit time and a 12-digit
  // revision.
  EXPECT_FALSE(isPseudoVersion("v1.2.3-rc.1"));
}

// Zero stands for a path that names no major. Go paths do not spell out /v1, a leading zero or
// trailing letters spoil the element, and a .v3 followed by /sub is no longer last.
TEST(ImportPathMajor, OnlyALastElementVNOrGopkgInsDotVN) {
  EXPECT_EQ(importPathMajor("github.com/o/r/v2"), 2);
  EXPECT_EQ(importPathMajor("github.com/o/r/v12"), 12);
  EXPECT_EQ(importPathMajor("github.com/o/r/v1"), 0);
  EXPECT_EQ(importPathMajor("github.com/o/r/v02"), 0);
  EXPECT_EQ(importPathMajor("github.com/o/r/v2beta"), 0);
  EXPECT_EQ(importPathMajor("gopkg.in/yaml.v3"), 3);
  EXPECT_EQ(importPathMajor("gopkg.in/yaml.v3/sub"), 0);
}

TEST(CompareGoVersions, OrdersAsGoModulesDo) {
  struct Case {
    std::string a, b;
    int order;
  };
  // Identifiers are compared one by one from the left. 1.3.0-rc.1.0.20230101000000-abcdefabcdef is
  // after rc.1 because it is longer, but before rc.2 because 1 < 2 decides first. rc2 is after
  // rc10 since these are text and '2' is above '1'. Short forms such as v1.2 are filled up with
  // zeros but may not carry a prerelease, so v1.2-rc.1 is invalid.
  const std::vector<Case> cases = {
      {"v1.2.3", "1.2.3", 0},  // the database writes versions without "v"
      {"1.2.3", "1.2.10", -1},
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"v1", "v1.0.0", 0},
      {"v1.2", "v1.2.0", 0},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc.2", "1.0.0-rc.10", -1},  // numeric identifiers as numbers
      {"1.0.0-rc2", "1.0.0-rc10", 1},     // alphanumeric ones bytewise
      {"1.0.0-rc.1", "1.0.0-rc.1.1", -1},  // a longer list after its prefix
      {"1.0.0-1", "1.0.0-alpha", -1},     // numeric before alphanumeric
      {"1.0.0-alpha", "1.0.0-beta", -1},
      // Pseudo-versions: before the release they precede, after the one
      // they follow, ordered by their time.
      {"0.0.0-20200124225646-8b5121be2f68", "0.0.1", -1},
      {"0.0.0-20200124225646-8b5121be2f68", "0.0.0-20200125000000-000000000000", -1},
      {"1.2.4-0.20230101000000-abcdefabcdef", "1.2.3", 1},
      {"1.2.4-0.20230101000000-abcdefabcdef", "1.2.4", -1},
      {"1.2.4-0.20230101000000-abcdefabcdef", "1.2.4-rc.1", -1},
      {"1.3.0-rc.1.0.20230101000000-abcdefabcdef", "1.3.0-rc.1", 1},
      {"1.3.0-rc.1.0.20230101000000-abcdefabcdef", "1.3.0-rc.2", -1},
      // Build metadata is ignored.
      {"2.7.0+incompatible", "2.7.0", 0},
      {"2.7.0-rc.0+incompatible", "2.7.0+incompatible", -1},
      {"2.8.0+incompatible", "2.7.9", 1},
      // Invalid texts sort first, equal among themselves.
      {"", "0.0.0", -1},
      {"1.2.3.4", "0.0.1", -1},
      {"01.2.3", "0.0.1", -1},
      {"1.2.3-01", "0.0.1", -1},
      {"v1.2-rc.1", "0.0.1", -1},
      {"garbage", "", 0},
      {"0.0.1", "1.x", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareGoVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compareGoVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  // Valid with or without the leading v. A plus or hyphen with nothing behind it, or an empty
  // number between two dots, makes the text invalid.
  EXPECT_TRUE(isGoVersion("v0.0.0-20200124225646-8b5121be2f68"));
  EXPECT_TRUE(isGoVersion("2.7.0-rc.0+incompatible"));
  EXPECT_FALSE(isGoVersion("1.2.3+"));
  EXPECT_FALSE(isGoVersion("1.2.3-"));
  EXPECT_FALSE(isGoVersion("1..3"));
}

}  // namespace
}  // namespace quarnel
