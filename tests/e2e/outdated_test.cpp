// Whole runs of `quarnel outdated` through the test network: package
// directories in every state, the table and the JSON compared whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testnet.h"

namespace {

// Commit dates are counted in whole days from kStart, so day 1 is 2026-01-02 and day 2 is
// 2026-01-03. The dates inside the snapshot versions below, such as 20260102, are written by hand
// to agree with that count.
constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1767225600;  // 2026-01-01 00:00:00 UTC

// A module repository on github.com/quarnel-out/<name>.
struct Upstream {
  testnet::FixtureRepo repo;
  std::string name;
  explicit Upstream(std::string n) : name(std::move(n)) {
    repo.write("go.mod", "module github.com/quarnel-out/" + name + "\n\ngo 1.19\n");
  }
  // The day goes into the file's text as well as the date, so a new day changes f.go and gives git
  // something to commit. Returns the hash that packages and expected rows are built from.
  std::string commit(int day) {
    repo.write("f.go", "package x\n// day " + std::to_string(day) + "\n");
    return repo.commit("day " + std::to_string(day), kStart + day * kDay);
  }
  void publish() { repo.publish("github.com", "/quarnel-out/" + name); }
};

// A package directory as pack leaves it, with only the lines outdated reads.
void writePackage(const std::string& cwd, const std::string& dir, const std::string& gopkg,
                  const std::string& versionLines) {
  // The spec is named after its directory. versionLines may hold a line break: the snapshot
  // packages use that to put a commit_id line straight below Version.
  std::filesystem::create_directories(cwd + "/" + dir);
  testnet::writeFile(cwd + "/" + dir + "/" + dir + ".spec",
                     "%define _name           x\n"
                     "%define go_import_path  " + gopkg + "\n\n"
                     "Name:           " + dir + "\n"
                     "Version:        " + versionLines + "\n"
                     "Release:        %autorelease\n\n"
                     "%description\nX.\n\n%changelog\n");
}

// Upstreams and package directories, built anew in each test that makes a Fixture. The hashes are
// kept because git makes them at run time and the expected text has to quote them.
struct Fixture {
  std::string cwd = testnet::makeTempDir();
  std::string tideHead, snapHead, snapOld, preHead;
  Upstream tide{"tide"}, snap{"snap"}, pre{"pre"}, major{"major"}, rc{"rc"};

  Fixture() {
    tide.commit(1);
    tide.repo.tag("v1.0.0");
    tide.commit(2);
    // The newest release is an annotated tag. git ls-remote lists such a tag twice, the second
    // time with ^{} after its name for the commit it points to, so that form has to be read as
    // well.
    tide.repo.annotatedTag("v1.1.0", "v1.1.0", kStart + 2 * kDay);
    tide.commit(3);
    tide.repo.tag("v1.2.0-rc.1");  // a prerelease: not for a release package
    tide.repo.tag("api/v9.0.0");   // a nested module's
    tide.repo.tag("stable");       // no version
    tide.publish();

    snapOld = snap.commit(1);
    snapHead = snap.commit(2);
    snap.publish();

    pre.commit(1);
    pre.repo.tag("v0.4.0");
    preHead = pre.commit(2);
    pre.publish();

    // All four tags sit on one commit, so only their numbers can order them. For the package on
    // major version 2 the newest is v2.3.0: v1.9.0 is lower and v3.0.0 belongs to another module.
    major.commit(1);
    major.repo.tag("v1.9.0");
    major.repo.tag("v2.0.0");
    major.repo.tag("v2.3.0");
    major.repo.tag("v3.0.0");
    major.publish();

    // With no release at all, a prerelease package is measured against prereleases: 2.0.0~rc1
    // stands for v2.0.0-rc.1, and v2.0.0-rc.2 shows in the table as 2.0.0~rc2.
    rc.commit(1);
    rc.repo.tag("v2.0.0-rc.1");
    rc.repo.tag("v2.0.0-rc.2");
    rc.publish();

    writePackage(cwd, "tide-current", "github.com/quarnel-out/tide", "1.1.0");
    writePackage(cwd, "tide-old", "github.com/quarnel-out/tide", "1.0.0");
    // Both snap packages carry the same abc1234 in Version, so that hash cannot tell them apart;
    // what ties each to a real commit is its commit_id line.
    writePackage(cwd, "snap-current", "github.com/quarnel-out/snap",
                 "0.git20260103.abc1234\n%define commit_id " + snapHead);
    writePackage(cwd, "snap-old", "github.com/quarnel-out/snap",
                 "0.git20260102.abc1234\n%define commit_id " + snapOld);
    // A snapshot package of an upstream that has releases: it points at tide, and its commit_id is
    // made up. The outcome must be the newer release 1.1.0, not newer commits.
    writePackage(cwd, "snap-tagged", "github.com/quarnel-out/tide",
                 "0.git20251201.abc1234\n%define commit_id 0123456789abcdef0123456789abcdef01234567");
    // There is no commit_id line here, so the hash after +git is all the package tells of its
    // commit. 0123abc is made up and reads as behind; the next package takes the first 7 digits of
    // the head's hash and is up to date.
    writePackage(cwd, "pre-old", "github.com/quarnel-out/pre", "0.4.0.20260102+git0123abc");
    writePackage(cwd, "pre-current", "github.com/quarnel-out/pre",
                 "0.4.0.20260103+git" + preHead.substr(0, 7));
    writePackage(cwd, "major-v2", "github.com/quarnel-out/major/v2", "2.0.0");
    writePackage(cwd, "rc-pre", "github.com/quarnel-out/rc", "2.0.0~rc1");
    // No upstream named gone is published, so the lookup itself fails. notes has a spec without a
    // go_import_path line and missing is never created; both show a dash even for the current
    // version.
    writePackage(cwd, "gone", "github.com/quarnel-out/gone", "1.0.0");
    std::filesystem::create_directories(cwd + "/notes");
    testnet::writeFile(cwd + "/notes/notes.spec", "Name: notes\nVersion: 1\n");
  }

  // The table's rows must follow this order, also with four jobs at once. The slash after
  // tide-current must not show in its row.
  std::vector<std::string> dirs() const {
    return {"tide-current/", "tide-old", "snap-current", "snap-old", "snap-tagged", "pre-old", "pre-current",
            "major-v2", "rc-pre", "gone", "notes", "missing"};
  }
};

TEST(Outdated, TableOfEveryState) {
  REQUIRE_TESTNET();
  Fixture f;
  std::vector<std::string> args = {"outdated", "-jobs", "4"};
  for (const auto& d : f.dirs()) args.push_back(d);

  const auto before = testnet::listTree(f.cwd);
  auto run = testnet::runQuarnel(args, {.cwd = f.cwd});

  // The status is 1 because of gone, notes and missing; newer releases alone leave it at 0, as
  // ExitStatuses checks.
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const std::string snapHead12 = f.snapHead.substr(0, 12), preHead12 = f.preHead.substr(0, 12);
  // A column is as wide as its longest cell plus two blanks: 0.4.0.20260102+git0123abc has 25
  // characters, so NEWEST starts 27 after CURRENT. Hashes are cut to a fixed length, so the layout
  // holds whatever hashes git makes.
  EXPECT_EQ(run.out,
            "PACKAGE       CURRENT                    NEWEST               STATUS\n"
            "tide-current  1.1.0                      1.1.0                up to date\n"
            "tide-old      1.0.0                      1.1.0                newer release\n"
            "snap-current  0.git20260103.abc1234      commit " + snapHead12 + "  up to date\n"
            "snap-old      0.git20260102.abc1234      commit " + snapHead12 + "  newer commits\n"
            "snap-tagged   0.git20251201.abc1234      1.1.0                newer release\n"
            "pre-old       0.4.0.20260102+git0123abc  commit " + preHead12 + "  newer commits\n"
            "pre-current   0.4.0.20260103+git" + f.preHead.substr(0, 7) + "  commit " + preHead12 + "  up to date\n"
            "major-v2      2.0.0                      2.3.0                "
            "newer release; v3.0.0 exists as github.com/quarnel-out/major/v3, another module\n"
            "rc-pre        2.0.0~rc1                  2.0.0~rc2            newer release\n"
            "gone          1.0.0                      -                    "
            "failed: git ls-remote: repository 'https://github.com/quarnel-out/gone/' not found\n"
            "notes         -                          -                    failed: not a quarnel package directory\n"
            "missing       -                          -                    failed: not a quarnel package directory\n");
  EXPECT_EQ(run.err, "Executing 'outdated' command...\n");
  EXPECT_EQ(testnet::listTree(f.cwd), before) << "nothing written";
}

TEST(Outdated, Json) {
  REQUIRE_TESTNET();
  Fixture f;
  auto run = testnet::runQuarnel({"outdated", "-json", "tide-old", "snap-old", "notes"}, {.cwd = f.cwd});

  EXPECT_EQ(run.exitStatus, 1) << run.err;
  // Keys come in alphabetical order, objects in argument order. The table's dash is null here, and
  // a failure is split: status holds the bare word failed, reason the text after the colon.
  EXPECT_EQ(run.out,
            "[\n"
            "  {\n"
            "    \"current\": \"1.0.0\",\n"
            "    \"newest\": \"1.1.0\",\n"
            "    \"note\": null,\n"
            "    \"package\": \"tide-old\",\n"
            "    \"reason\": null,\n"
            "    \"status\": \"newer release\"\n"
            "  },\n"
            "  {\n"
            "    \"current\": \"0.git20260102.abc1234\",\n"
            "    \"newest\": \"commit " + f.snapHead.substr(0, 12) + "\",\n"
            "    \"note\": null,\n"
            "    \"package\": \"snap-old\",\n"
            "    \"reason\": null,\n"
            "    \"status\": \"newer commits\"\n"
            "  },\n"
            "  {\n"
            "    \"current\": null,\n"
            "    \"newest\": null,\n"
            "    \"note\": null,\n"
            "    \"package\": \"notes\",\n"
            "    \"reason\": \"not a quarnel package directory\",\n"
            "    \"status\": \"failed\"\n"
            "  }\n"
            "]\n");
}

TEST(Outdated, ExitStatuses) {
  REQUIRE_TESTNET();
  Fixture f;
  auto ok = testnet::runQuarnel({"outdated", "tide-old", "tide-current"}, {.cwd = f.cwd});
  EXPECT_EQ(ok.exitStatus, 0) << "a newer release is a finding, not a failure";

  auto none = testnet::runQuarnel({"outdated"}, {.cwd = f.cwd});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_TRUE(none.err.find("Usage: ") != std::string::npos) << none.err;

  auto bad = testnet::runQuarnel({"outdated", "-jobs", "x", "tide-old"}, {.cwd = f.cwd});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_EQ(bad.out, "");

  // A -jobs value below 1 is an option error, as a value that is no number.
  for (const std::string jobs : {"0", "-1"}) {
    // -1 is passed as an argument of its own and must be taken as the value of -jobs, not as
    // another option.
    auto few = testnet::runQuarnel({"outdated", "-jobs", jobs, "tide-old"}, {.cwd = f.cwd});
    EXPECT_EQ(few.exitStatus, 2) << jobs;
    EXPECT_EQ(few.out, "");
    EXPECT_TRUE(few.err.starts_with("Executing 'outdated' command...\ninvalid value \"" + jobs +
                                    "\" for flag -jobs: must be at least 1\nUsage: "))
        << few.err;
  }

  // On a terminal a progress line comes first and is wiped before the table.
  auto tty = testnet::runQuarnel({"outdated", "tide-current"}, {.stdoutTty = true, .cwd = f.cwd});
  EXPECT_EQ(tty.exitStatus, 0);
  // Only the end is compared, since the progress line and its wiping come before it. A terminal
  // usually turns a line feed into carriage return and line feed, so both endings are accepted.
  EXPECT_TRUE(tty.out.ends_with("PACKAGE       CURRENT  NEWEST  STATUS\ntide-current  1.1.0    1.1.0   up to date\n") ||
              tty.out.ends_with("PACKAGE       CURRENT  NEWEST  STATUS\r\ntide-current  1.1.0    1.1.0   up to date\r\n"))
      << testing::PrintToString(tty.out);
}

// -behind keeps what needs the packager (behind upstream, or failed) in
// the table and the JSON alike; 3 says something is behind, 1 (a failed
// check) wins over it.
TEST(Outdated, BehindListsOnlyWhatNeedsThePackager) {
  REQUIRE_TESTNET();
  Fixture f;
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string out;
  };
  const std::string snapHead12 = f.snapHead.substr(0, 12);
  // Columns are laid out from the kept rows alone: in the first case tide-old and snap-old, 8
  // characters each, set the width, and the dropped tide-current with its 12 does not. With
  // nothing kept, the table is its header and the JSON an empty array, both with status 0.
  const std::vector<Case> cases = {
      {{"-behind", "tide-current", "tide-old", "snap-current", "snap-old"},
       3,
       "PACKAGE   CURRENT                NEWEST               STATUS\n"
       "tide-old  1.0.0                  1.1.0                newer release\n"
       "snap-old  0.git20260102.abc1234  commit " + snapHead12 + "  newer commits\n"},
      {{"-behind", "tide-old", "gone", "tide-current"},
       1,
       "PACKAGE   CURRENT  NEWEST  STATUS\n"
       "tide-old  1.0.0    1.1.0   newer release\n"
       "gone      1.0.0    -       failed: git ls-remote: repository 'https://github.com/quarnel-out/gone/' not found\n"},
      {{"-behind", "tide-current", "snap-current"}, 0, "PACKAGE  CURRENT  NEWEST  STATUS\n"},
      {{"-behind", "-json", "tide-current"}, 0, "[]\n"},
      {{"-json", "-behind", "tide-current", "tide-old"},
       3,
       "[\n"
       "  {\n"
       "    \"current\": \"1.0.0\",\n"
       "    \"newest\": \"1.1.0\",\n"
       "    \"note\": null,\n"
       "    \"package\": \"tide-old\",\n"
       "    \"reason\": null,\n"
       "    \"status\": \"newer release\"\n"
       "  }\n"
       "]\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"outdated"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = testnet::runQuarnel(args, {.cwd = f.cwd});
    EXPECT_EQ(run.exitStatus, c.exitStatus) << testing::PrintToString(c.args) << run.err;
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
}

}  // namespace

namespace {

// Specs a packager edited: macros in Version, CRLF line ends, a spec over
// the bound; names that would split a row or reach the terminal raw are
// printed quoted, as Go's %q prints them, and stay as they are in JSON.
TEST(Outdated, EditedSpecsAndHostileNames) {
  REQUIRE_TESTNET();
  Fixture f;
  auto write = [&f](const std::string& dir, const std::string& text) {
    std::filesystem::create_directories(f.cwd + "/" + dir);
    testnet::writeFile(f.cwd + "/" + dir + "/" + dir + ".spec", text);
  };
  const std::string head = "%define go_import_path  github.com/quarnel-out/tide\n";
  // Macros are put in before comparing: %{majorver}.%{minorver}.0 gives 1.1.0 here and 1.0.0 in
  // the next package, where %define sets one of them instead of %global.
  write("macros-current", head + "%global majorver 1\n%global minorver 1\nVersion:        %{majorver}.%{minorver}.0\n");
  write("macros-old", head + "%global majorver 1\n%define minorver 0\nVersion:        %{majorver}.%{minorver}.0\n");
  write("macros-shell", head + "Version:        %(echo 1.1.0)\n");
  write("crlf", "%define go_import_path  github.com/quarnel-out/tide\r\nVersion:        1.0.0\r\n\r\n%description\r\nX.\r\n");
  write("big", head + "Version:        1.1.0\n" + std::string(4 << 20, '#'));
  write("tab\tname", head + "Version:        1.1.0\n");
  write("bad\xff", head + "Version:        1.1.0\n");

  auto run = testnet::runQuarnel({"outdated", "macros-current", "macros-old", "macros-shell", "crlf", "big",
                                  "tab\tname", "bad\xff"},
                                 {.cwd = f.cwd});

  EXPECT_EQ(run.exitStatus, 1) << run.err;
  // Quoted names are measured with their quotes and escapes: the one with the tab takes 11
  // characters, so 5 blanks fill the column of 16 that macros-current sets with its 14 plus two.
  EXPECT_EQ(run.out,
            "PACKAGE         CURRENT  NEWEST  STATUS\n"
            "macros-current  1.1.0    1.1.0   up to date\n"
            "macros-old      1.0.0    1.1.0   newer release\n"
            "macros-shell    -        -       failed: cannot read Version \"%(echo 1.1.0)\": %( is not a plain macro\n"
            "crlf            1.0.0    1.1.0   newer release\n"
            "big             -        -       failed: the spec file is 4194378 bytes, over the bound of 4194304 (4 MiB)\n"
            "\"tab\\tname\"     1.1.0    1.1.0   up to date\n"
            "\"bad\\xff\"       1.1.0    1.1.0   up to date\n");

  auto json = testnet::runQuarnel({"outdated", "-json", "tab\tname"}, {.cwd = f.cwd});
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n"
            "    \"current\": \"1.1.0\",\n"
            "    \"newest\": \"1.1.0\",\n"
            "    \"note\": null,\n"
            "    \"package\": \"tab\\tname\",\n"
            "    \"reason\": null,\n"
            "    \"status\": \"up to date\"\n"
            "  }\n"
            "]\n");
}

}  // namespace

namespace {

// Only a module's Go semantic-version tags are its releases: tags that
// merely hold a number are none, a higher major version is another module
// (a note, never the newest), and a package made from a tag that is not a
// Go version says so.
TEST(Outdated, OnlyGoVersionTagsAreReleases) {
  REQUIRE_TESTNET();
  const std::string cwd = testnet::makeTempDir();
  Upstream odd{"odd"}, sub{"sub"};
  odd.commit(1);
  odd.repo.tag("v1.0.0");
  odd.commit(2);
  // For package odd these are all passed over: foo-v9, go1.22.0 and stable-2 do not start with v
  // and a number, v1.1 lacks the patch number, v1.2.0+build carries build metadata, and the v2
  // tags are of another major version. That leaves v1.0.0, on the older commit.
  for (const char* tag : {"foo-v9", "go1.22.0", "stable-2", "v1.1", "v1.2.0+build", "v2.0.0", "v2.1.0"}) {
    odd.repo.tag(tag);
  }
  odd.publish();
  sub.commit(1);
  // A tag without a prefix belongs to the module at the repository's root. For sub/api the api/
  // tags count, and v1.3.0-rc.1 is a prerelease, so 1.2.0 is the newest.
  sub.repo.tag("v3.0.0");
  sub.repo.tag("api/v1.2.0");
  sub.repo.tag("api/v1.3.0-rc.1");
  sub.publish();
  writePackage(cwd, "odd", "github.com/quarnel-out/odd", "1.0.0");
  writePackage(cwd, "odd-from-foo", "github.com/quarnel-out/odd", "9");
  // The path has no /v2, yet the package is at 2.0.0, a form Go knows as +incompatible. It is
  // followed within its own major version, so v2.1.0 is a newer release here but only a note for
  // odd.
  writePackage(cwd, "odd-incompatible", "github.com/quarnel-out/odd", "2.0.0");
  writePackage(cwd, "sub-api", "github.com/quarnel-out/sub/api", "1.1.0");

  auto run = testnet::runQuarnel({"outdated", "odd", "odd-from-foo", "odd-incompatible", "sub-api"}, {.cwd = cwd});

  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "PACKAGE           CURRENT  NEWEST  STATUS\n"
            "odd               1.0.0    1.0.0   up to date; v2.1.0 exists as github.com/quarnel-out/odd/v2, another module\n"
            "odd-from-foo      9        1.0.0   up to date; v2.1.0 exists as github.com/quarnel-out/odd/v2, another module; "
            "packaged from a tag that is not a Go version\n"
            "odd-incompatible  2.0.0    2.1.0   newer release\n"
            "sub-api           1.1.0    1.2.0   newer release\n");

  auto json = testnet::runQuarnel({"outdated", "-json", "odd-from-foo"}, {.cwd = cwd});
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n"
            "    \"current\": \"9\",\n"
            "    \"newest\": \"1.0.0\",\n"
            "    \"note\": \"v2.1.0 exists as github.com/quarnel-out/odd/v2, another module; packaged from a tag that "
            "is not a Go version\",\n"
            "    \"package\": \"odd-from-foo\",\n"
            "    \"reason\": null,\n"
            "    \"status\": \"up to date\"\n"
            "  }\n"
            "]\n");
}

}  // namespace
