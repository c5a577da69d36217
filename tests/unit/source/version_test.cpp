/*
 * Checks how a package version is derived from a git checkout, from the pure text rules up to
 * whole runs. The first tests feed tags, integers and timestamps to the helpers. The next build
 * real repositories, run the derivation and compare its return value, the upstream record it fills
 * in and the lines it logs. The last replaces git by a script found through PATH, to reach
 * failures a real repository hardly produces. In the tests that run git, standard error is
 * captured only around the call, so the repository or script has to be ready before the capture
 * starts.
 */
#include "source/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/format.h"
#include "source/upstream.h"
#include "test_support.h"

namespace quarnel {
namespace {

// ---------------------------------------------------------------- pure rules

struct TagCase {
  // The tag is also the trace label, so a failure names its row.
  std::string tag;
  // Checked apart from the version: "v1.0rc1" is no SemVer tag and still gives "1.0~rc1".
  bool semver;
  // Empty when the tag holds no number at all, as with "stable".
  std::string version;
};

TEST(TagDerivedVersion, FollowsTheTagRules) {
  // Text before the first number is dropped, and a known prerelease word at the end is joined with
  // a tilde. In "v1.4.0-rc.2" the dash becomes the tilde and the dot before 2 goes, giving
  // "1.4.0~rc2". "RC1" counts as such a word, but "Beta1", "preview" and "rc1.hotfix" do not and
  // keep their dash. Some byte strings are split in two literals because a hexadecimal escape
  // would otherwise swallow the digit that follows.
  const std::vector<TagCase> cases = {
      {"v2.3.1", true, "2.3.1"},
      {"v1.4.0-rc.2", true, "1.4.0~rc2"},
      {"v2.0.0-beta.10", true, "2.0.0~beta10"},
      {"v1.0.0-dev", true, "1.0.0~dev"},
      {"v1.0.0+rc1", true, "1.0.0~rc1"},
      {"v1.0.0-RC1", true, "1.0.0~RC1"},
      {"v1.0.0-Beta1", true, "1.0.0-Beta1"},
      {"v1.0.0-rc1.hotfix", true, "1.0.0-rc1.hotfix"},
      {"v1.0.0-preview", true, "1.0.0-preview"},
      {"1.0.0_alpha", false, "1.0.0~alpha"},
      {"v1.0rc1", false, "1.0~rc1"},
      {"go1.21rc2", false, "1.21~rc2"},
      {"release-2024-01", false, "2024-01"},
      {"stable", false, ""},
      {"v01.2.3", false, "01.2.3"},
      {"v1.2.3-01", false, "1.2.3-01"},
      {"v1.2.3+build.7", true, "1.2.3+build.7"},
      // Numbers of any script count, also letter numerals and fractions.
      {"r\xd9\xa3.\xd9\xa1", false, "\xd9\xa3.\xd9\xa1"},  // Arabic-Indic 3 and 1 (Nd)
      {"king-\xe2\x85\xab", false, "\xe2\x85\xab"},        // Roman numeral twelve (Nl)
      {"half\xc2\xbd-1", false, "\xc2\xbd-1"},             // vulgar fraction one half (No)
      // Bytes that start no valid UTF-8 sequence are dropped one by one.
      {"\xff\xe2\x85" "7", false, "7"},
      {"\xed\xa0\x80" "5", false, "5"},  // an encoded surrogate is not text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(isSemverTag(c.tag), c.semver);
    EXPECT_EQ(tagDerivedVersion(c.tag), c.version);
  }
}

struct IntCase {
  bool anyBase;  // parseIntAnyBase, else parseDecimal
  std::string text;
  // Empty means the text must be refused; an expected zero is still a value, so the "0" row checks
  // the number.
  std::optional<int64_t> value;
  // Compared only when no value is expected.
  std::string error;
};

TEST(ParseInteger, ReadsTheToolchainsIntegerForms) {
  // With any base a leading zero means octal, so "017" is 1*8+7 = 15 and "08" is refused, while
  // the decimal parser reads "007" as 7. Underscores may stand between digits or after a base
  // prefix, but not first, last or doubled, and the decimal parser takes none. Both ends of the
  // 64-bit range parse, and one step beyond either is out of range, which is a different message
  // from bad syntax.
  const std::vector<IntCase> cases = {
      {true, "1735689599", 1735689599, ""},
      {true, "-1", -1, ""},
      {true, "+42", 42, ""},
      {true, "0x1F", 31, ""},
      {true, "0X1f", 31, ""},
      {true, "0o17", 15, ""},
      {true, "017", 15, ""},
      {true, "0b101", 5, ""},
      {true, "0", 0, ""},
      {true, "-0x10", -16, ""},
      {true, "1_000", 1000, ""},
      {true, "0x_1f", 31, ""},
      {true, "0_7", 7, ""},
      {true, "9223372036854775807", INT64_MAX, ""},
      {true, "-9223372036854775808", INT64_MIN, ""},
      {true, "08", {}, "strconv.ParseInt: parsing \"08\": invalid syntax"},
      {true, "0x", {}, "strconv.ParseInt: parsing \"0x\": invalid syntax"},
      {true, "", {}, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {true, "-", {}, "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {true, "_1", {}, "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {true, "1__0", {}, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {true, "1_", {}, "strconv.ParseInt: parsing \"1_\": invalid syntax"},
      {true, "0b_", {}, "strconv.ParseInt: parsing \"0b_\": invalid syntax"},
      {true, "1 2", {}, "strconv.ParseInt: parsing \"1 2\": invalid syntax"},
      {true, "9223372036854775808", {}, "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {true, "-9223372036854775809", {}, "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
      {true, "0x1ffffffffffffffff", {}, "strconv.ParseInt: parsing \"0x1ffffffffffffffff\": value out of range"},
      {false, "3", 3, ""},
      {false, "+5", 5, ""},
      {false, "-7", -7, ""},
      {false, "007", 7, ""},
      {false, "0x10", {}, "strconv.Atoi: parsing \"0x10\": invalid syntax"},
      {false, "1_0", {}, "strconv.Atoi: parsing \"1_0\": invalid syntax"},
      {false, "+", {}, "strconv.Atoi: parsing \"+\": invalid syntax"},
      {false, "", {}, "strconv.Atoi: parsing \"\": invalid syntax"},
      {false, "99999999999999999999", {}, "strconv.Atoi: parsing \"99999999999999999999\": value out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = c.anyBase ? parseIntAnyBase(c.text) : parseDecimal(c.text);
    if (c.value) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *c.value);
    } else {
      // The value is read for the message only if the assertion fails, which is when there is one.
      ASSERT_FALSE(got.ok()) << *got;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(UtcDateDigits, IsTheCalendarDateInUtc) {
  // The rows sit on edges. Second -1 must fall on the day before the epoch, so the division into
  // days has to round down, not toward zero. 1735689599 and the next second straddle a new year,
  // and 2000 is a leap year. Years are padded to four digits, as in 00010101, but grow to five
  // after 9999.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "19700101"},          {-1, "19691231"},          {1700000000, "20231114"},
      {1718000000, "20240610"}, {1735689599, "20241231"},  {1735689600, "20250101"},
      {951782400, "20000229"},  {253402300799, "99991231"}, {253402300800, "100000101"},
      {-62135596800, "00010101"},
  };
  for (const auto& [seconds, date] : cases) EXPECT_EQ(utcDateDigits(seconds), date) << seconds;
}

// ------------------------------------------------------ fixture repositories

using test::GitFixtures;
using test::GitHome;
using test::logLines;
using test::ScopedEnv;
using test::StderrCapture;

// A record with a repository root, which the derivation needs before it lists tags and considers a
// preferred one. The URL is only a filler: the fixtures are local.
upstream freshRecord() {
  upstream u;
  u.rr = std::make_shared<RepoRoot>(RepoRoot{&gitVcs(), "https://example.invalid/r", "example.invalid/r"});
  return u;
}

// Replaces "<short>" and "<full>" by the hashes of HEAD in `dir`.
std::string withHashes(std::string text, GitFixtures& fx, const std::string& dir) {
  // Git itself is asked for the short form, since its length can vary with the repository and its
  // settings. The output ends in a newline, which has to go before it is put into a version.
  const std::string shortHash(trimSpace(fx.git(dir, {"rev-parse", "--short", "HEAD"})));
  const std::string fullHash(trimSpace(fx.git(dir, {"rev-parse", "HEAD"})));
  for (auto [key, value] : {std::pair{"<short>", shortHash}, std::pair{"<full>", fullHash}}) {
    // Searching again from the start is fine, because a hash holds only hexadecimal digits and can
    // never bring the key back.
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::strlen(key), value);
  }
  return text;
}

// One repository with the arguments of the call and everything it should leave behind.
struct VersionCase {
  std::string name;
  // Runs once per case, in a fixture of its own, so cases cannot see each other's tags.
  std::function<std::string(GitFixtures&)> build;  // returns the checkout
  std::string preferredRev;
  bool forcePrerelease;
  std::string timeZone;  // TZ during the call; "" leaves it alone
  // False also when tags exist but none of them counts, as with a nested module's tag.
  bool hasRelease;
  std::string tag;
  std::string version;  // with <short> and <full> for the hashes of HEAD
  // False for a forced prerelease even though a tag was found; together with hasRelease it decides
  // the expected kind.
  bool isRelease;
  // The complete standard error in order, so an extra line fails the case as well.
  std::vector<std::string> log;
};

// Makes a lightweight tag on the second commit and then adds `ahead` more. `last` dates the newest
// of these and has no effect when `ahead` is 0.
std::string taggedThenAhead(GitFixtures& fx, const std::string& tag, int ahead, std::optional<int64_t> last = {}) {
  std::string dir = fx.newRepo("repo");
  fx.commits(dir, 2);
  fx.git(dir, {"tag", tag});
  if (ahead > 0) fx.commits(dir, ahead, last);
  return dir;
}

// Tags v1.0.0, v1.1.0 and v2.0.0 on three commits, HEAD at the newest.
std::string threeReleases(GitFixtures& fx) {
  std::string dir = fx.newRepo("repo");
  // With one commit per tag, HEAD is level with v2.0.0 and two commits ahead of v1.0.0. These tags
  // are annotated, unlike those of the helper above.
  for (const char* tag : {"v1.0.0", "v1.1.0", "v2.0.0"}) {
    fx.commits(dir, 1);
    fx.git(dir, {"tag", "-a", "-m", tag, tag});
  }
  return dir;
}

TEST(PkgVersionFromGit, DerivesReleaseAndSnapshotVersions) {
  // Three shapes of version are expected. A tag alone gives "1.4.0~rc2"; a forced prerelease adds
  // the commit date and hash, as in "2.3.1.20240610+git<short>"; without a usable tag it is
  // "0.git", date and hash, plus a line with the full hash. Commits after the tag change only the
  // log, not the version, unless a prerelease is forced. The log says "master" whatever branch is
  // checked out.
  const std::vector<VersionCase> cases = {
      {"release after a prerelease tag",
       [](GitFixtures& fx) { return taggedThenAhead(fx, "v1.4.0-rc.2", 3); }, "", false, "",
       true, "v1.4.0-rc.2", "1.4.0~rc2", true,
       {"Found latest tag \"v1.4.0-rc.2\"", "INFO: master is ahead of \"v1.4.0-rc.2\" by 3 commits"}},
      {"preferred tag checked out",
       [](GitFixtures& fx) {
         std::string dir = threeReleases(fx);
         // Moves HEAD back to the oldest tag, so the log reports a match where the next case, left
         // at v2.0.0, reports two commits ahead.
         fx.git(dir, {"checkout", "-q", "v1.0.0"});
         return dir;
       },
       "v1.0.0", false, "", true, "v1.0.0", "1.0.0", true,
       {"Found latest tag \"v1.0.0\"", "Latest tag \"v1.0.0\" matches master"}},
      {"preferred tag wins over the nearest one", threeReleases, "v1.0.0", false, "",
       true, "v1.0.0", "1.0.0", true,
       {"Found latest tag \"v1.0.0\"", "INFO: master is ahead of \"v1.0.0\" by 2 commits"}},
      {"a reference name is not a listed tag", threeReleases, "refs/tags/v1.0.0", false, "",
       true, "v2.0.0", "2.0.0", true,
       {"Found latest tag \"v2.0.0\"", "Latest tag \"v2.0.0\" matches master"}},
      {"forced prerelease",
       [](GitFixtures& fx) { return taggedThenAhead(fx, "v2.3.1", 5, 1718000000); }, "", true, "",
       true, "v2.3.1", "2.3.1.20240610+git<short>", false,
       {"Found latest tag \"v2.3.1\"", "INFO: master is ahead of \"v2.3.1\" by 5 commits",
        "INFO: Force packaging master (prerelease) as requested by user"}},
      {"no tag",
       [](GitFixtures& fx) {
         std::string dir = fx.newRepo("repo");
         // The fixed time makes the date predictable: 1700000000 is 14 November 2023 in UTC.
         fx.commits(dir, 2, 1700000000);
         return dir;
       },
       "", false, "", false, "", "0.git20231114.<short>\n%define commit_id <full>", false, {}},
      {"no tag, forced prerelease",
       [](GitFixtures& fx) {
         std::string dir = fx.newRepo("repo");
         // Forcing has nothing to act on without a tag: the result has the same form as in the
         // case before, and no line about forcing is logged.
         fx.commits(dir, 1, 1700000000);
         return dir;
       },
       "", true, "", false, "", "0.git20231114.<short>\n%define commit_id <full>", false, {}},
      {"only a nested module tag",
       [](GitFixtures& fx) { return taggedThenAhead(fx, "api/v0.9.0", 12, 1718000000); }, "", false, "",
       false, "", "0.git20240610.<short>\n%define commit_id <full>", false, {}},
      {"remote branch as revision, forced",
       [](GitFixtures& fx) {
         std::string origin = fx.newRepo("origin");
         fx.commits(origin, 2);
         // A branch, not a tag, so the preferred revision must be matched against more than tags.
         // Its name still goes through the tag rules: "release-2.0" gives "2.0", with a warning
         // that it is no SemVer version.
         fx.git(origin, {"branch", "release-2.0"});
         fx.git(origin, {"checkout", "-q", "release-2.0"});
         fx.commits(origin, 1, 1718000000);
         fx.git(origin, {"checkout", "-q", "main"});
         // Lets main move on by itself, so that the two branches differ and the dated commit is
         // found only on release-2.0.
         fx.commits(origin, 1);
         fx.git(fx.root, {"clone", "-q", "--bare", origin, "origin.git"});
         fx.git(fx.root, {"clone", "-q", fx.root + "/origin.git", "checkout"});
         // The clone knows this branch only as a remote one; the checkout creates the local branch
         // from it and puts HEAD at its tip, hence "matches" in the log.
         fx.git(fx.root + "/checkout", {"checkout", "-q", "release-2.0"});
         return fx.root + "/checkout";
       },
       "release-2.0", true, "", true, "release-2.0", "2.0.20240610+git<short>", false,
       {"Found latest tag \"release-2.0\"", "WARNING: Latest tag \"release-2.0\" is not a valid SemVer version",
        "Latest tag \"release-2.0\" matches master",
        "INFO: Force packaging master (prerelease) as requested by user"}},
      {"tag name that looks like a describe suffix",
       [](GitFixtures& fx) { return taggedThenAhead(fx, "v3-12-gdeadbee", 1, 1718000000); }, "", true, "",
       true, "v3-12-gdeadbee", "3-12-gdeadbee.20240610+git<short>", false,
       {"Found latest tag \"v3-12-gdeadbee\"",
        "WARNING: Latest tag \"v3-12-gdeadbee\" is not a valid SemVer version",
        "INFO: master is ahead of \"v3-12-gdeadbee\" by 1 commits",
        "INFO: Force packaging master (prerelease) as requested by user"}},
      {"last second of 2024 in a zone where 2025 has begun",
       [](GitFixtures& fx) {
         std::string dir = fx.newRepo("repo");
         // In POSIX notation "UTC-14" lies 14 hours ahead of UTC, so the local date is already
         // 20250101. The expected 20241231 shows that the zone plays no part.
         fx.commits(dir, 1, 1735689599);
         return dir;
       },
       "", false, "UTC-14", false, "", "0.git20241231.<short>\n%define commit_id <full>", false, {}},
      // A tag from the repository that reads like an option of git must stay
      // a revision: with "--output=..." it would otherwise write a file.
      {"tag named like an option",
       [](GitFixtures& fx) {
         std::string dir = fx.newRepo("repo");
         fx.commits(dir, 1);
         // The reference is written directly, since the tag command would take such a name for an
         // option. The name has no digit, so the expected version is empty.
         fx.git(dir, {"update-ref", "refs/tags/--output=evil", "HEAD"});
         fx.commits(dir, 1);
         return dir;
       },
       "", false, "", true, "--output=evil", "", true,
       {"Found latest tag \"--output=evil\"", "WARNING: Latest tag \"--output=evil\" is not a valid SemVer version",
        "INFO: master is ahead of \"--output=evil\" by 1 commits"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixtures fx("version-test");
    GitHome gitHome(fx.home);
    // HasFailure covers the whole test, not this case. Once an earlier case has failed it can no
    // longer tell whether the build below failed, so the check is made only from a clean start.
    const bool failedBefore = ::testing::Test::HasFailure();
    const std::string gitdir = c.build(fx);
    if (!failedBefore) {
      ASSERT_FALSE(::testing::Test::HasFailure()) << "the fixture could not be built";
    }

    upstream u = freshRecord();
    // Starts after the build, so that nothing the fixture prints ends up in the compared log.
    StderrCapture capture;
    // Needs some value before the inner block assigns the real one; the block exists only to end
    // the time zone's life early.
    Result<PackageVersion> version = makeError("not run");
    {
      // An empty zone must leave TZ unset here, because setting TZ to an empty string would itself
      // select UTC.
      std::optional<ScopedEnv> tz;
      if (!c.timeZone.empty()) tz.emplace("TZ", c.timeZone);
      version = pkgVersionFromGit(gitdir, u, c.preferredRev, c.forcePrerelease);
    }
    // Ends the capture before the assertions, so their own output goes to the real standard error.
    std::vector<std::string> log = logLines(capture.finish());

    ASSERT_TRUE(version.ok()) << version.error().message();
    // Filled in only now, because the hashes exist only once the repository is built.
    const std::string expected = withHashes(c.version, fx, gitdir);
    EXPECT_EQ(versionWithCommitLine(*version), expected);
    // The record must carry the same version as the return value, full hash included.
    EXPECT_EQ(versionWithCommitLine(u.version), expected);
    EXPECT_EQ(version->text.find('\n'), std::string::npos) << "the text names the tarball: one line";
    // isRelease is tested first, since a release has a tag too. A tag without isRelease means a
    // forced prerelease, and no tag means a snapshot.
    const VersionKind kind = c.isRelease    ? VersionKind::release
                             : c.hasRelease ? VersionKind::prerelease
                                            : VersionKind::snapshot;
    EXPECT_EQ(version->kind, kind);
    // Only a snapshot carries the full hash, which is where the second line of its version comes
    // from.
    EXPECT_EQ(version->commitId.empty(), kind != VersionKind::snapshot);
    EXPECT_EQ(u.hasRelease, c.hasRelease);
    EXPECT_EQ(u.tag, c.tag);
    EXPECT_EQ(u.isRelease, c.isRelease);
    EXPECT_EQ(log, c.log);
    // With --ignored this also shows files that an ignore rule would hide, so an empty answer
    // means nothing was left in the checkout.
    EXPECT_EQ(fx.git(gitdir, {"status", "--porcelain", "--ignored"}), "") << "the checkout was changed";
  }
}

TEST(PkgVersionFromGit, WithoutRepositoryRootTakesNoPreferredTag) {
  GitFixtures fx("version-test");
  GitHome gitHome(fx.home);
  const std::string gitdir = threeReleases(fx);
  upstream u;  // no repository root: the tags are not listed
  StderrCapture capture;
  // The same repository and preferred tag give 1.0.0 when a root is set; here the argument has no
  // effect and the nearest tag wins.
  auto version = pkgVersionFromGit(gitdir, u, "v1.0.0", false);
  capture.finish();
  ASSERT_TRUE(version.ok()) << version.error().message();
  EXPECT_EQ(u.tag, "v2.0.0");
  EXPECT_EQ(version->text, "2.0.0");
  EXPECT_EQ(version->kind, VersionKind::release);
}

TEST(PkgVersionFromGit, RepositoryWithoutCommitsFailsAtTheLog) {
  GitFixtures fx("version-test");
  GitHome gitHome(fx.home);
  const std::string gitdir = fx.newRepo("empty");
  // With a root set the tag listing runs too, and fails because there are no references yet. That
  // failure and the one of describe are not fatal; reading the commit time is the first step that
  // cannot go on.
  upstream u = freshRecord();
  StderrCapture capture;
  auto version = pkgVersionFromGit(gitdir, u, "", false);
  const std::string err = capture.finish();
  ASSERT_FALSE(version.ok());
  EXPECT_EQ(version.error().message(), "git log: exit status 128");
  // On failure the record still has no release and no version text.
  EXPECT_FALSE(u.hasRelease);
  EXPECT_EQ(u.version.text, "");
  // The failed tag listing shows itself; the failed describe and log do not.
  EXPECT_EQ(err, "# cd " + gitdir + "; git show-ref\n");
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// A stand-in git answers each command line from a table and writes
// "stderr of <args>" to its standard error, so the cases can reach every
// failure of the derivation and show whose standard error gets through.
struct GitAnswer {
  // The exit status; 128 is what git uses for fatal errors.
  int status;
  // Escaped because the table holds one answer per line; the script turns it back into a newline.
  std::string out;  // "\n" written as backslash-n
};

struct StandInCase {
  std::string name;
  // The key is the whole argument list joined by single spaces, so a changed option or order no
  // longer matches.
  std::map<std::string, GitAnswer> answers;  // over the defaults below
  bool forcePrerelease;
  std::string result;  // the version, or the error's message
  bool ok;
  // Shows which commands may pass their standard error on, besides the log lines.
  std::vector<std::string> stderrLines;
};

TEST(PkgVersionFromGit, EveryFailureHasItsMessage) {
  // By default both describe calls fail, which leads to a snapshot whose hash comes from
  // rev-parse. The rev-list answer matters only in cases that supply a tag.
  const std::map<std::string, GitAnswer> defaults = {
      {"describe --abbrev=0 --tags --exclude */v*", {128, ""}},
      {"rev-list --count --end-of-options v1.0.0..HEAD", {0, "2\\n"}},
      {"log --pretty=format:%ct -n1 --no-show-signature", {0, "1700000000"}},
      {"describe --long --tags", {128, ""}},
      {"rev-parse --short HEAD", {0, "abc1234\\n"}},
      {"rev-parse HEAD", {0, "abc1234def\\n"}},
  };
  const GitAnswer tagged{0, "v1.0.0\\n"};
  const std::string found = "Found latest tag \"v1.0.0\"";
  const std::string ahead = "INFO: master is ahead of \"v1.0.0\" by 2 commits";
  const std::string force = "INFO: Force packaging master (prerelease) as requested by user";
  // In these cases it is the only command whose standard error gets through, even when it
  // succeeds.
  const std::string shortStderr = "stderr of rev-parse --short HEAD";
  // Output is trimmed before it is parsed, so " +2" counts as 2. The commit time is read in any
  // base: 0x6553f100 is 1700000000, again 20231114. If describe gives a long form, the hash is
  // what follows "-g", here 0c4e8ab and not the abc1234 of rev-parse; if it succeeds in another
  // form, that is an error and there is no fallback.
  const std::vector<StandInCase> cases = {
      {"rev-list fails", {{"describe --abbrev=0 --tags --exclude */v*", tagged},
                          {"rev-list --count --end-of-options v1.0.0..HEAD", {128, ""}}},
       false, "git rev-list: exit status 128", false, {found}},
      {"commit count is no number", {{"describe --abbrev=0 --tags --exclude */v*", tagged},
                                     {"rev-list --count --end-of-options v1.0.0..HEAD", {0, "three\\n"}}},
       false, "parse commits ahead: strconv.Atoi: parsing \"three\": invalid syntax", false, {found}},
      {"commit count with a sign", {{"describe --abbrev=0 --tags --exclude */v*", tagged},
                                    {"rev-list --count --end-of-options v1.0.0..HEAD", {0, " +2\\n"}}},
       false, "1.0.0", true, {found, ahead}},
      {"log fails", {{"log --pretty=format:%ct -n1 --no-show-signature", {128, ""}}},
       false, "git log: exit status 128", false, {}},
      {"commit time is no number", {{"log --pretty=format:%ct -n1 --no-show-signature", {0, "soon\\n"}}},
       false, "parse last commit date: strconv.ParseInt: parsing \"soon\": invalid syntax", false, {}},
      {"commit time in hexadecimal", {{"log --pretty=format:%ct -n1 --no-show-signature", {0, " 0x6553f100\\n"}}},
       false, "0.git20231114.abc1234\n%define commit_id abc1234def", true, {shortStderr}},
      {"describe output without a hash", {{"describe --long --tags", {0, "v1.0.0\\n"}}},
       false, "git describe output \"v1.0.0\\n\" does not match expected format", false, {}},
      {"hash from describe, not from rev-parse",
       {{"describe --abbrev=0 --tags --exclude */v*", tagged}, {"describe --long --tags", {0, "v1.0.0-2-g0c4e8ab\\n"}}},
       true, "1.0.0.20231114+git0c4e8ab", true, {found, ahead, force}},
      {"describe and rev-parse fail", {{"rev-parse --short HEAD", {128, ""}}},
       false, "git rev-parse: exit status 128", false, {shortStderr}},
      {"full hash fails", {{"rev-parse HEAD", {1, ""}}}, false, "git rev-parse HEAD: exit status 1", false,
       {shortStderr}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir scratch("version-test");
    const std::string bin = scratch.path + "/bin";
    // Written before the table, as nothing else here creates the bin directory. The script looks
    // for the table beside itself. The limit of 3 in its split keeps an empty last field, so an
    // answer without output still works. An unknown command line exits with 99 and names itself,
    // so a new git call shows up in the comparison.
    test::writeExecutable(bin + "/git",
                          "#!/usr/bin/perl\n"
                          "use File::Basename;\n"
                          "my $k = join(' ', @ARGV);\n"
                          "open(my $f, '<', dirname($0) . '/answers') or die;\n"
                          "while (<$f>) {\n"
                          "  chomp; my ($a, $st, $out) = split(/\\t/, $_, 3);\n"
                          "  next unless $a eq $k;\n"
                          "  $out =~ s/\\\\n/\\n/g; print $out; print STDERR \"stderr of $k\\n\"; exit $st;\n"
                          "}\n"
                          "print STDERR \"unexpected git $k\\n\"; exit 99;\n");
    std::map<std::string, GitAnswer> answers = c.answers;
    // Inserting into a map leaves existing keys alone, so the case's own answers win over the
    // defaults.
    answers.insert(defaults.begin(), defaults.end());
    {
      // The inner block closes the file, so the table is complete on disk before the script reads
      // it.
      std::ofstream table(bin + "/answers");
      for (const auto& [args, a] : answers) table << args << "\t" << a.status << "\t" << a.out << "\n";
    }
    // Has to stay in scope until the call returns, or the real git would run.
    ScopedEnv path("PATH", test::pathWith(bin));

    upstream u;  // no repository root: no tag listing
    StderrCapture capture;
    auto version = pkgVersionFromGit(scratch.path, u, "", c.forcePrerelease);
    EXPECT_EQ(logLines(capture.finish()), c.stderrLines);
    // Version and error message share one string, so a case that succeeds or fails against
    // expectation prints what it got instead.
    const std::string got = version.ok() ? versionWithCommitLine(*version) : version.error().message();
    ASSERT_EQ(version.ok(), c.ok) << got;
    EXPECT_EQ(got, c.result);
  }
}

}  // namespace
}  // namespace quarnel
