/*
 * Checks the verdict judgePackage reaches from a package's spec, the repository's tags and the
 * head commit, and the result failedCheck gives when there is nothing to judge. One table drives
 * every row through the same assertions, the second test covers the notes the table leaves out,
 * and the last covers the failure result. Tags and heads are literals, so a row can be read by
 * itself.
 */
#include "spec/release_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// Serves both as the spec's gopkg and as the last argument of judgePackage, so package path and
// root are equal in these tests.
constexpr const char* kRoot = "github.com/o/r";
// Must stay the same 40 digits as packagedCommit in the table: the "at HEAD" rows depend on the
// match.
constexpr const char* kHead = "abcdef1234567890abcdef1234567890abcdef12";

// An empty commitId leaves the version's own hash as the only commit the spec names.
PackageSpec packaged(std::string version, PackageForm form, std::string commitId = "") {
  PackageSpec spec;
  spec.dir = "golang-github-o-r";
  spec.gopkg = kRoot;
  spec.version = std::move(version);
  spec.form = form;
  spec.commitId = std::move(commitId);
  return spec;
}

TEST(JudgePackage, VerdictFromTagsAndHead) {
  struct Case {
    std::string what;
    PackageSpec spec;
    std::vector<std::string> tags;
    std::string head;
    CheckStatus status;
    // Expected text of shown(): a version without its leading v, or "commit " and the first 12
    // digits of head; empty when there is nothing to show.
    std::string newest;
    std::string reason;
  };
  const std::string packagedCommit = "abcdef1234567890abcdef1234567890abcdef12";
  const std::string otherHead = "0123456789abcdef0123456789abcdef01234567";
  // v1.10.0 must beat v1.3.0, which a comparison as text would get wrong. The seven digits abcdef1
  // are enough to match kHead as a prefix. A snapshot already at HEAD still counts as behind once
  // v0.1.0 exists.
  const std::vector<Case> cases = {
      {"release, newest tag packaged", packaged("1.2.0", PackageForm::release), {"v1.0.0", "v1.2.0"}, "",
       CheckStatus::upToDate, "1.2.0", ""},
      {"release, a newer tag", packaged("1.2.0", PackageForm::release), {"v1.2.0", "v1.10.0", "v1.3.0"}, "",
       CheckStatus::newerRelease, "1.10.0", ""},
      {"release, only older tags", packaged("1.2.0", PackageForm::release), {"v1.1.0"}, "", CheckStatus::upToDate,
       "1.1.0", ""},
      {"release, no tags at all", packaged("1.2.0", PackageForm::release), {}, "", CheckStatus::upToDate, "", ""},
      {"release, a newer prerelease is not a release", packaged("1.2.0", PackageForm::release),
       {"v1.2.0", "v1.3.0-rc.1"}, "", CheckStatus::upToDate, "1.2.0", ""},
      {"release, tags that are not versions", packaged("1.2.0", PackageForm::release),
       {"v1.2.0", "nightly", "latest"}, "", CheckStatus::upToDate, "1.2.0", ""},
      {"snapshot at HEAD by its commit_id",
       packaged("0.git20240101.abcdef123456", PackageForm::snapshot, packagedCommit), {}, kHead,
       CheckStatus::upToDate, "commit abcdef123456", ""},
      {"snapshot at HEAD by the hash in its version", packaged("0.git20240101.abcdef1", PackageForm::snapshot), {},
       kHead, CheckStatus::upToDate, "commit abcdef123456", ""},
      {"snapshot behind HEAD", packaged("0.git20240101.abcdef123456", PackageForm::snapshot, packagedCommit), {},
       otherHead, CheckStatus::newerCommits, "commit 0123456789ab", ""},
      {"snapshot, a release since", packaged("0.git20240101.abcdef123456", PackageForm::snapshot, packagedCommit),
       {"v0.1.0"}, kHead, CheckStatus::newerRelease, "0.1.0", ""},
      {"snapshot, no default branch", packaged("0.git20240101.abcdef123456", PackageForm::snapshot, packagedCommit),
       {}, "", CheckStatus::failed, "", "the repository has no default branch"},
  };
  for (const Case& c : cases) {
    CheckResult r = judgePackage(c.spec, c.tags, c.head, kRoot);
    EXPECT_EQ(statusWord(r.status), statusWord(c.status)) << c.what;
    EXPECT_EQ(r.newest.shown(), c.newest) << c.what;
    // The kind follows from the expected text: "" gives no kind, "commit abcdef123456" gives
    // "commit", "1.2.0" gives "release".
    EXPECT_EQ(r.newest.kindWord(), c.newest.empty() ? "" : c.newest.starts_with("commit ") ? "commit" : "release")
        << c.what;
    EXPECT_EQ(r.reason, c.reason) << c.what;
    EXPECT_EQ(r.package, c.spec.dir) << c.what;
    EXPECT_EQ(r.current, c.spec.version) << c.what;
    EXPECT_EQ(r.head, c.head) << c.what;
  }
}

TEST(JudgePackage, NotesBesideTheVerdict) {
  // A v2 tag belongs to another module: never the newest release of this one.
  CheckResult major = judgePackage(packaged("1.2.0", PackageForm::release), {"v1.2.0", "v2.0.0"}, "", kRoot);
  EXPECT_EQ(major.status, CheckStatus::upToDate);
  EXPECT_EQ(major.newest.shown(), "1.2.0");
  ASSERT_EQ(major.notes.size(), 1u);
  // Only the version is looked for, so the note's wording may change freely.
  EXPECT_NE(major.notes[0].find("2.0.0"), std::string::npos) << major.notes[0];

  // A release packaged from a tag that is not a Go version says so.
  CheckResult odd = judgePackage(packaged("2024.05", PackageForm::release), {"release-2024.05"}, "", kRoot);
  EXPECT_EQ(odd.notes, std::vector<std::string>{std::string(kNotFromGoVersion)});

  // The counter-case: a packaged Go version with no foreign tag must leave the notes empty.
  CheckResult plain = judgePackage(packaged("1.2.0", PackageForm::release), {"v1.2.0"}, "", kRoot);
  EXPECT_TRUE(plain.notes.empty());
}

TEST(FailedCheck, NamesTheDirectoryAsTheTablesDo) {
  struct Case {
    std::string dir;
    std::string package;
  };
  // A trailing slash is dropped, but "/" stays whole, since stripping it would leave no name.
  const std::vector<Case> cases = {{"pkgs/foo/", "pkgs/foo"}, {"foo", "foo"}, {"/", "/"}};
  for (const Case& c : cases) {
    CheckResult r = failedCheck(c.dir, "no spec file");
    EXPECT_EQ(r.package, c.package) << c.dir;
    EXPECT_EQ(r.status, CheckStatus::failed) << c.dir;
    EXPECT_EQ(r.reason, "no spec file") << c.dir;
    EXPECT_EQ(r.current, "") << c.dir;
    EXPECT_EQ(r.newest.shown(), "") << c.dir;
    EXPECT_FALSE(r.release.has_value()) << c.dir;
  }
}

}  // namespace
}  // namespace quarnel
