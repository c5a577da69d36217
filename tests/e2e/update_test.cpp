// Whole runs of `quarnel update` through the test network: a spec written
// by pack, edited as a packager would, brought to the next release with
// only quarnel's own lines changed; snapshots, prereleases, older
// revisions and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_checks.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

using Files = std::vector<std::string>;
using e2e::normalize;

// Seconds in a day. Fixture commits are dated kStart plus a whole number of these, so
// release("v1.0.0", 1) commits at 1767225600 + 86400 = 1767312000, which is 2026-01-02 00:00:00
// UTC, whatever day the tests run.
constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1767225600;  // 2026-01-01 00:00:00 UTC
// Both the module line of the fixture's go.mod and the argument given to pack, so the two cannot
// drift apart.
const std::string kGopkg = "github.com/quarnel-up/tool";
// The package name pack derives from kGopkg, spelled out here rather than computed. It names the
// package directory, the spec file in it and the tarballs beside it, so a change in pack's naming
// shows up as missing files in nearly all of these tests.
const std::string kDir = "go-github-quarnel-up-tool";

// The library github.com/quarnel-up/tool on github.com, its metadata on the
// API and the hoster's archive of each release tag.
struct Tool {
  // One work tree for the life of the object. Edits pile up in it until the next commit, and a
  // later release carries over whatever was not rewritten. testnet::reset() drops the server's
  // routes but not this tree.
  testnet::FixtureRepo repo;

  // Writes the first state of the tree and routes the API answers, but commits and publishes
  // nothing: the caller does that with release(), or with repo.commit() and publish(). The README
  // has to be written before metadata(), which reads it back from disk.
  Tool() {
    repo.write("go.mod", "module " + kGopkg + "\n\ngo 1.19\n");
    repo.write("LICENSE", "MIT\n");
    source({"github.com/spf13/pflag", "golang.org/x/text/unicode/norm"});
    readme("Tool splits tide tables into days.\n\nIt has no network access.\n");
    metadata("Tide table tools");
  }
  // Rewrites tool.go with exactly the given imports, so a path left out of the list is a
  // dependency dropped upstream. Blank imports ("_") let the Go file be valid without using the
  // packages. The spec's requirements name modules, not packages: importing
  // github.com/stretchr/testify/assert leads to go(github.com/stretchr/testify).
  void source(const std::vector<std::string>& imports) {
    std::string text = "package tool\n\nimport (\n";
    for (const auto& i : imports) text += "\t_ \"" + i + "\"\n";
    repo.write("tool.go", text + ")\n");
  }
  // Changes the work tree alone. The API keeps answering with the former text until metadata() is
  // called again.
  void readme(const std::string& text) { repo.write("README.md", "# Tool\n\n" + text); }
  // Routes the repository's API answers afresh; as later routes win, a second call replaces the
  // first. The README content is a copy of the file at this moment, so after a change of both,
  // call readme() first and metadata() second.
  void metadata(const std::string& description) {
    testnet::serveGitHubRepo({.owner = "quarnel-up",
                              .repo = "tool",
                              .description = description,
                              .licenseKey = "mit",
                              .readmeName = "README.md",
                              .readmeContent = testnet::readFile(repo.dir() + "/README.md")});
  }
  // Commits the pending edits, tags that commit and publishes. The tag is recorded before
  // publish() runs, since publish() routes an archive for each recorded tag and would otherwise
  // leave the new one out. `day` counts from kStart.
  std::string release(const std::string& tag, int day) {
    std::string head = repo.commit("Release " + tag, kStart + day * kDay);
    repo.tag(tag);
    tags.push_back(tag);
    publish();
    return head;
  }
  // The repository and, routed after it (later routes win), the archives.
  void publish() {
    // What is served is a bare clone, a snapshot of the work tree's history. A commit or tag made
    // afterwards is not visible to quarnel until publish() is called again.
    repo.publish("github.com", "/quarnel-up/tool");
    for (const auto& tag : tags) {
      // substr(1) drops the leading "v": tag v1.1.0 gives "tool-1.1.0", the same name that the
      // "%autosetup -n tool-%{version}" line in packagerEdits expands to.
      tidewater::serveArchive(repo, "github.com", "/quarnel-up/tool/archive/" + tag + ".tar.gz", tag,
                              "tool-" + tag.substr(1));
    }
  }
  // Release tags whose archives publish() serves, the older ones again each time. A tag set
  // directly with repo.tag() is not recorded here, so it exists in the repository but its archive
  // does not; FailuresLeaveNoTemporaryFile relies on that.
  std::vector<std::string> tags;
};

// Standard output without the progress indicators' carriage returns, which
// may come before or, never waited for, after the summary.
std::string withoutReturns(std::string out) {
  // Works on the by-value copy, so the caller's RunResult keeps its raw output for failure
  // messages.
  std::erase(out, '\r');
  return out;
}

// Built from the run's own working directory. For a pack run and an update run given the same cwd
// it is therefore the same file, and the tests use it for both.
std::string specPath(const testnet::RunResult& run) { return run.cwd + "/" + kDir + "/" + kDir + ".spec"; }

// The edits a packager makes after the first pack: a patch and its use in
// %prep, a paragraph of the description rewritten, a build requirement of
// their own, a versioned requirement, a changelog entry.
std::string packagerEdits(std::string spec) {
  // Replaces the first match and leaves later ones alone. ASSERT_NE needs a function returning
  // void and returns from this lambda alone: when an anchor is missing the test is marked failed,
  // but the remaining edits are still made.
  auto replace = [&spec](const std::string& from, const std::string& to) {
    size_t at = spec.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    spec.replace(at, from.size(), to);
  };
  // The anchors are text that pack wrote, line ends included, so the edits must be applied to a
  // spec with LF line ends. Most replacements repeat their anchor and add lines after it, which
  // leaves quarnel's own line in place.
  replace("%{_name}-%{version}.tar.gz\n", "%{_name}-%{version}.tar.gz\nPatch0:         0001-Use-the-system-zoneinfo.patch\n");
  replace("BuildRequires:  go-rpm-macros\n", "BuildRequires:  go-rpm-macros\nBuildRequires:  make\n");
  // This one replaces its anchor. The sentence came from the README, and upstream's later README
  // still has it, so the spec's description now differs from what upstream gives and update has to
  // report that instead of overwriting it.
  replace("It has no network access.\n", "It never opens a network connection, which suits build roots.\n");
  // Starts with "\n" to match %files as a whole line, and puts the new %prep section in front of
  // it.
  replace("\n%files\n", "\n%prep\n%autosetup -p1 -n tool-%{version}\n\n%files\n");
  replace("%changelog\n", "%changelog\n* Mon Jan 05 2026 Pat Packager <pat@example.org> - 1.0.0-2\n- Use the system zoneinfo\n\n");
  return spec;
}

// Packs 1.0.0, edits the spec on disk, moves upstream to 1.1.0 and updates in the same directory.
// The golden file checks both sides at once: quarnel's lines are at 1.1.0 and the packager's are
// as they were written. Summary and description are reported, not rewritten.
TEST(Update, PackagersEditsSurviveANewRelease) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  auto pack = testnet::runQuarnel({"pack", kGopkg});
  ASSERT_EQ(pack.exitStatus, 0) << pack.err;
  const std::string edited = packagerEdits(testnet::readFile(specPath(pack)));
  testnet::writeFile(specPath(pack), edited);

  // Upstream: one import dropped, one added, a new README and description.
  tool.source({"golang.org/x/text/unicode/norm", "github.com/stretchr/testify/assert"});
  tool.readme("Tool splits tide tables into days and weeks.\n\nIt has no network access.\n");
  tool.metadata("Tide table tools for harbours");
  // Comes last because it commits and publishes the source and README changes made above.
  tool.release("v1.1.0", 2);

  // The working directory must be passed on, as a run without one starts in a fresh empty
  // directory. The trailing slash on the argument is dropped again in the summary, which names the
  // package without it.
  auto run = testnet::runQuarnel({"update", kDir + "/"}, {.cwd = pack.cwd});

  ASSERT_EQ(run.exitStatus, 0) << run.err;
  e2e::expectGolden(testnet::readFile(specPath(run)), "update/edited-1.1.0.spec");
  EXPECT_EQ(normalize(run, withoutReturns(run.out)),
            "\nUpdated go-github-quarnel-up-tool from 1.0.0 to 1.1.0\n"
            "    Spec file: $CWD/go-github-quarnel-up-tool/go-github-quarnel-up-tool.spec\n"
            "    Tarball: $CWD/go-github-quarnel-up-tool_1.1.0.orig.tar.gz\n"
            "    Old tarball, left alone: $CWD/go-github-quarnel-up-tool_1.0.0.orig.tar.gz\n"
            "    Requirements added: go(github.com/stretchr/testify)\n"
            "    Requirements removed: go(github.com/spf13/pflag)\n"
            "\n"
            "Not rewritten, for you to decide:\n"
            "    Summary: the spec says \"Tide table tools\", upstream now gives \"Tide table tools for harbours\"\n"
            "    Description: upstream's README now gives a text other than the spec's %description\n"
            "\n");
  // The whole log is compared, in order, after normalize has put $CWD, $TMP and pack-tmpN for the
  // parts that differ from run to run.
  EXPECT_EQ(normalize(run, run.err),
            "Executing 'update' command...\n"
            "Downloading \"github.com/quarnel-up/tool/...\"\n"
            "Determining upstream version number\n"
            "Found latest tag \"v1.1.0\"\n"
            "Latest tag \"v1.1.0\" matches master\n"
            "Package version is \"1.1.0\"\n"
            "findMains: Running go list -e -f {{.ImportPath}} {{.Name}} github.com/quarnel-up/tool/... "
            "in $TMP/pack-tmpN/src/github.com/quarnel-up/tool\n"
            "Determining dependencies\n"
            "Downloading https://github.com/quarnel-up/tool/archive/v1.1.0.tar.gz\n"
            "Moving tempfile to \"$CWD/go-github-quarnel-up-tool_1.1.0.orig.tar.gz\"\n"
            "Done!\n");
  // files() is sorted and marks directories with "/". That character sorts before "_", so the
  // package directory and its spec come ahead of the two tarballs. The 1.0.0 tarball is expected
  // to remain.
  EXPECT_EQ(run.files(), (Files{kDir + "/", kDir + "/" + kDir + ".spec", kDir + "_1.0.0.orig.tar.gz",
                                kDir + "_1.1.0.orig.tar.gz"}));
  EXPECT_EQ(testnet::listTree(run.tmpDir), Files{}) << "workspace and temporary tarball are gone";

  // Run again: nothing to do, nothing fetched but the tag list.
  auto again = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  // Compared raw, without withoutReturns: a run that finds nothing to do must not print even a
  // progress indicator's carriage return.
  EXPECT_EQ(again.out, "Already at version 1.1.0\n");
  EXPECT_EQ(again.err, "Executing 'update' command...\n");
  EXPECT_EQ(testnet::readFile(specPath(run)), testnet::readFile(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/update/edited-1.1.0.spec"));
}

}  // namespace

namespace {

// A fresh pack of the current state in a new directory.
testnet::RunResult packNow(const std::vector<std::string>& extra = {}) {
  // Options go before the import path, which stays the last argument. No cwd is given, so each
  // call packs into a new directory and cannot meet the files of an earlier pack.
  std::vector<std::string> args = {"pack"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(kGopkg);
  auto run = testnet::runQuarnel(args);
  // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void. After a
  // failed pack the caller carries on, and reading the spec file then fails too.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return run;
}

// Moves one spec from an untagged snapshot to a release and on to a prerelease. After each step it
// is compared with a fresh pack of the same upstream state, so update and pack must agree on all
// the lines quarnel writes.
TEST(Update, SnapshotToReleaseAndBackWithForcePrerelease) {
  REQUIRE_TESTNET();
  Tool tool;
  // A commit with no tag, so there is no release to package and pack falls back to a snapshot. The
  // check for "%define commit_id" below makes sure the test really starts from that form.
  tool.repo.commit("Before any release", kStart);
  tool.publish();
  auto pack = packNow();
  ASSERT_TRUE(testnet::readFile(specPath(pack)).find("%define commit_id ") != std::string::npos);

  tool.release("v1.0.0", 1);
  auto run = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // What pack writes for the release, byte for byte.
  auto fresh = packNow();
  EXPECT_EQ(testnet::readFile(specPath(run)), testnet::readFile(specPath(fresh)));
  e2e::expectGolden(testnet::readFile(specPath(run)), "update/snapshot-to-release.spec");

  tool.source({"golang.org/x/text/unicode/norm"});
  // An untagged commit after v1.0.0. A plain update would stay at 1.0.0 here; -force_prerelease
  // makes it take the head of the branch.
  tool.repo.commit("After the release", kStart + 3 * kDay);
  tool.publish();
  auto forced = testnet::runQuarnel({"update", "-force_prerelease", kDir}, {.cwd = pack.cwd});
  ASSERT_EQ(forced.exitStatus, 0) << forced.err;
  auto freshForced = packNow({"-force_prerelease"});
  // The reference has to be packed with the same flag, otherwise it would describe the release
  // v1.0.0 and not the commit after it.
  EXPECT_EQ(testnet::readFile(specPath(forced)), testnet::readFile(specPath(freshForced)));
  e2e::expectGolden(testnet::readFile(specPath(forced)), "update/release-to-prerelease.spec");
  EXPECT_TRUE(withoutReturns(forced.out).find("    Requirements removed: go(github.com/spf13/pflag)\n") != std::string::npos)
      << forced.out;

  // outdated now sees the prerelease's commit at the head of the branch.
  auto check = testnet::runQuarnel({"outdated", kDir}, {.cwd = pack.cwd});
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_TRUE(check.out.find("  up to date\n") != std::string::npos) << check.out;
}

// Going back to an older version is allowed: the run succeeds and rewrites the spec. As a package
// manager would see 1.0.0 as older than the installed 1.1.0, the log must warn that an Epoch is
// needed.
TEST(Update, OlderRevisionWarnsOfTheEpoch) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  tool.release("v1.1.0", 2);
  auto pack = packNow();
  auto run = testnet::runQuarnel({"update", "-git_revision", "v1.0.0", kDir}, {.cwd = pack.cwd});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.err.find("WARNING: \"1.0.0\" is older than the packaged version \"1.1.0\": the package then "
                           "needs an Epoch (raise it by one)\n") != std::string::npos)
      << run.err;
  EXPECT_TRUE(testnet::readFile(specPath(run)).find("\nVersion:        1.0.0\n") != std::string::npos);
  EXPECT_TRUE(withoutReturns(run.out).starts_with("\nUpdated go-github-quarnel-up-tool from 1.1.0 to 1.0.0\n"))
      << run.out;
}

// A release that brings licence and README names rpm would expand: the
// spec's "%license LICENSE*" and "%doc README*" lines name the inert files
// one by one, as a fresh pack writes them, and the others are named in
// warnings.
TEST(Update, HostileLicenceNamesReplaceTheGlobsByNames) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  auto pack = packNow();
  // Checks the starting point: with harmless names pack writes globs. Without this, the replaced
  // lines expected below would not show that the new files caused the change.
  ASSERT_NE(testnet::readFile(specPath(pack)).find("\n%license LICENSE*\n%doc README*\n"), std::string::npos);
  // "%(...)" is rpm's shell expansion, so naming this file in a spec would run the command when
  // rpm parses it. The name also matches LICENSE*, so the glob can no longer stand for the
  // harmless files alone.
  tool.repo.write("LICENSE%(touch $MARKER)", "text\n");
  tool.repo.write("README %{_bindir}", "text\n");
  tool.release("v1.1.0", 2);
  auto run = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string updated = testnet::readFile(specPath(run));
  // Both glob lines turn into quoted single names, LICENSE and README.md, and the two files with
  // macros in their names are absent.
  EXPECT_NE(updated.find("\n%files\n%license \"LICENSE\"\n%doc \"README.md\"\n%{go_sys_gopath}/%{go_import_path}\n"),
            std::string::npos)
      << updated;
  EXPECT_EQ(updated, testnet::readFile(specPath(packNow())));
  for (const char* name : {"LICENSE%(touch $MARKER)", "README %{_bindir}"}) {
    EXPECT_NE(run.err.find("WARNING: \"" + std::string(name) +
                           "\" in github.com/quarnel-up/tool cannot be named in a spec file and is left out\n"),
              std::string::npos)
        << run.err;
  }
}

// Failures after the temporary tarball was made leave no temporary file: a
// revision whose version cannot name a tarball, a release archive the
// hoster lacks.
TEST(Update, FailuresLeaveNoTemporaryFile) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  auto pack = packNow();
  // Git accepts a slash in a tag name, but a version with one would split the tarball's file name
  // into a directory and a file, so update has to stop before it gives the tarball its final name.
  tool.release("1.1/rc", 2);
  // Taken after pack, so it holds the spec and the old tarball. Both failing runs below must leave
  // just this listing.
  const Files before = testnet::listTree(pack.cwd);
  auto run = testnet::runQuarnel({"update", "-git_revision", "1.1/rc", kDir}, {.cwd = pack.cwd});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.err.ends_with("Version \"1.1/rc\" contains \"/\" and cannot name the orig tarball, aborting\n"))
      << run.err;
  EXPECT_EQ(testnet::listTree(run.tmpDir), Files{});
  EXPECT_EQ(testnet::listTree(pack.cwd), before);

  // A release whose archive the hoster lacks: the preparation fails.
  tool.repo.commit("Release 1.2.0", kStart + 3 * kDay);
  // Tagged directly instead of through release(), so v1.2.0 is not in tool.tags and publish()
  // routes no archive for it. The tag list offers the version, and the download then gets the 404
  // this case needs.
  tool.repo.tag("v1.2.0");
  tool.publish();
  auto missing = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.err.ends_with("Could not create a tarball of the upstream source: tar: tarball from hoster: "
                                    "response: 404 Not Found\n"))
      << missing.err;
  EXPECT_EQ(testnet::listTree(missing.tmpDir), Files{});
  EXPECT_EQ(testnet::listTree(pack.cwd), before);
}

// No Tool is built, so the server has no repository at all. "notes" has a spec without
// go_import_path and is turned down locally; "gone" has that line, passes the local check and
// fails when its tags are asked for.
TEST(Update, RefusalsLeaveEverythingAsItWas) {
  REQUIRE_TESTNET();
  const std::string cwd = testnet::makeTempDir();
  std::filesystem::create_directories(cwd + "/notes");
  testnet::writeFile(cwd + "/notes/notes.spec", "Name: notes\nVersion: 1\n");
  std::filesystem::create_directories(cwd + "/gone");
  const std::string gone = "%define go_import_path  github.com/quarnel-up/gone\nVersion:        1.0.0\n";
  testnet::writeFile(cwd + "/gone/gone.spec", gone);
  const Files before = testnet::listTree(cwd);

  // Status 1 stands for a package that could not be updated, status 2 for a wrong command line,
  // after which the usage text follows on standard error.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"update", "notes"}, 1, "Cannot update \"notes\": not a quarnel package directory\n"},
      {{"update", "missing/"}, 1, "Cannot update \"missing\": not a quarnel package directory\n"},
      {{"update", "gone"}, 1,
       "Cannot update \"gone\": git ls-remote: repository 'https://github.com/quarnel-up/gone/' not found\n"},
      {{"update", "-override", "m@v1.0.0", "notes", "gone"}, 2, "-override takes exactly one package directory, not 2\n"},
      {{"update", "-git_revision", "v1.0.0", "notes", "gone"}, 2,
       "-git_revision takes exactly one package directory, not 2\n"},
      {{"update", "-force_prerelease", "notes", "gone", "x"}, 2,
       "-force_prerelease takes exactly one package directory, not 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Also forgets the recorded requests, so that the "nothing fetched" check below sees this run
    // alone.
    testnet::reset();
    auto run = testnet::runQuarnel(c.args, {.cwd = cwd});
    EXPECT_EQ(run.exitStatus, c.status);
    // For usage errors only the start is compared, up to "Usage: "; the full text is checked once,
    // against the golden file at the end of the test.
    if (c.status == 2) {
      EXPECT_TRUE(run.err.starts_with("Executing 'update' command...\n" + c.err + "Usage: ")) << run.err;
    } else {
      EXPECT_EQ(run.err, "Executing 'update' command...\n" + c.err);
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testnet::listTree(cwd), before);
    // Just one case may use the network: "update gone" with status 1, which has to ask for the
    // tags. The status 2 cases that also end in "gone" must fail before any request.
    if (c.args.back() != "gone" || c.status == 2) {
      EXPECT_TRUE(testnet::requests().empty()) << "nothing fetched";
    }
  }
  // listTree returns paths, so an unchanged listing says nothing about contents; this compares the
  // text.
  EXPECT_EQ(testnet::readFile(cwd + "/gone/gone.spec"), gone);

  // The usage text names every line update owns, the vendored ones too.
  auto usage = testnet::runQuarnel({"update"}, {.cwd = cwd});
  EXPECT_EQ(usage.exitStatus, 1);
  std::string err = usage.err;
  // The usage text holds the path of the binary, which differs between build directories, so it is
  // masked before the comparison. The search resumes where the replacement was put, and ends
  // because "@PROG@" does not contain the path.
  for (size_t at = err.find(QUARNEL_BINARY); at != std::string::npos; at = err.find(QUARNEL_BINARY, at)) {
    err.replace(at, std::string_view(QUARNEL_BINARY).size(), "@PROG@");
  }
  e2e::expectGolden(err, "update/usage.txt");
}

// Three directories in one run: one behind, one current, one that fails.
// Each is updated as alone; their logs and summaries come whole in the
// order given, then the table; the failure makes the status 1.
TEST(Update, ManyDirectoriesOneTableInTheOrderGiven) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  const std::string cwd = testnet::makeTempDir();
  for (const std::string sub : {"behind", "current"}) std::filesystem::create_directories(cwd + "/" + sub);
  // Packed before v1.1.0 exists, which leaves this copy at 1.0.0. The pack into "current" has to
  // come after the release for the opposite reason.
  ASSERT_EQ(testnet::runQuarnel({"pack", kGopkg}, {.cwd = cwd + "/behind"}).exitStatus, 0);
  tool.release("v1.1.0", 2);
  ASSERT_EQ(testnet::runQuarnel({"pack", kGopkg}, {.cwd = cwd + "/current"}).exitStatus, 0);
  std::filesystem::create_directories(cwd + "/gone");
  testnet::writeFile(cwd + "/gone/gone.spec", "%define go_import_path  github.com/quarnel-up/gone\nVersion:        1.0.0\n");
  const std::string currentSpec = testnet::readFile(cwd + "/current/" + kDir + "/" + kDir + ".spec");

  // Three jobs for three directories, so they can be worked on at the same time and finish in
  // another order than given. The expected output still follows the command line: behind, gone,
  // current.
  auto run = testnet::runQuarnel({"update", "-jobs", "3", "behind/" + kDir, "gone", "current/" + kDir + "/"},
                                 {.cwd = cwd});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  // The failure appears in the table with "-" as its target version. The columns are as wide as
  // the longest entry plus two: current/go-github-quarnel-up-tool has 33 characters, so FROM
  // starts after 35.
  EXPECT_EQ(normalize(run, withoutReturns(run.out)),
            "\nUpdated behind/go-github-quarnel-up-tool from 1.0.0 to 1.1.0\n"
            "    Spec file: $CWD/behind/go-github-quarnel-up-tool/go-github-quarnel-up-tool.spec\n"
            "    Tarball: $CWD/behind/go-github-quarnel-up-tool_1.1.0.orig.tar.gz\n"
            "    Old tarball, left alone: $CWD/behind/go-github-quarnel-up-tool_1.0.0.orig.tar.gz\n"
            "    Requirements: unchanged\n"
            "\n"
            "Not rewritten, for you to decide:\n"
            "    Description: unchanged upstream\n"
            "\n"
            "Already at version 1.1.0\n"
            "\n"
            "PACKAGE                            FROM   TO     RESULT\n"
            "behind/go-github-quarnel-up-tool   1.0.0  1.1.0  updated\n"
            "gone                               1.0.0  -      failed: Cannot update \"gone\": git ls-remote: repository "
            "'https://github.com/quarnel-up/gone/' not found\n"
            "current/go-github-quarnel-up-tool  1.1.0  1.1.0  up to date\n");
  // The "Executing" line appears once for the whole run. The log of "behind" is followed by the
  // error of "gone"; "current" adds nothing, as it is already up to date.
  EXPECT_EQ(normalize(run, run.err),
            "Executing 'update' command...\n"
            "Downloading \"github.com/quarnel-up/tool/...\"\n"
            "Determining upstream version number\n"
            "Found latest tag \"v1.1.0\"\n"
            "Latest tag \"v1.1.0\" matches master\n"
            "Package version is \"1.1.0\"\n"
            "findMains: Running go list -e -f {{.ImportPath}} {{.Name}} github.com/quarnel-up/tool/... "
            "in $TMP/pack-tmpN/src/github.com/quarnel-up/tool\n"
            "Determining dependencies\n"
            "Downloading https://github.com/quarnel-up/tool/archive/v1.1.0.tar.gz\n"
            "Moving tempfile to \"$CWD/behind/go-github-quarnel-up-tool_1.1.0.orig.tar.gz\"\n"
            "Done!\n"
            "Cannot update \"gone\": git ls-remote: repository 'https://github.com/quarnel-up/gone/' not found\n");
  EXPECT_EQ(testnet::readFile(cwd + "/current/" + kDir + "/" + kDir + ".spec"), currentSpec);
  EXPECT_EQ(testnet::listTree(run.tmpDir), Files{});
}

}  // namespace

#include "vendor_fixture.h"

namespace {

// A vendored program: upstream drops a dependency; update rewrites the
// bundled lines, the licences and the License as pack -vendor writes them,
// writes the new vendor archive, and keeps the packager's changelog entry.
TEST(Update, VendoredSpec) {
  // The program is packed with its dependencies, then one dependency is removed upstream. A fresh
  // pack -vendor with the same environment serves as the reference for both the spec and the
  // vendor archive.
  REQUIRE_TESTNET();
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  const std::vector<std::string> env = vendorfix::runEnv();
  auto pack = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, {env});
  ASSERT_EQ(pack.exitStatus, 0) << pack.err;
  const std::string specFile = pack.cwd + "/tool/tool.spec";
  const std::string entry = "%changelog\n* Mon Jan 05 2026 Pat Packager <pat@example.org>\n- Vendored\n\n";
  // Used twice: to edit the packed spec before the update, and to put the same entry into the
  // freshly packed one for the comparison. The 11 characters replaced are "%changelog" and its
  // newline, and `entry` begins with them again.
  auto withEntry = [&entry](std::string spec) {
    size_t at = spec.find("%changelog\n");
    EXPECT_NE(at, std::string::npos);
    return spec.replace(at, 11, entry);
  };
  testnet::writeFile(specFile, withEntry(testnet::readFile(specFile)));

  std::string main = testnet::readFile(repo.dir() + "/main.go");
  // Both the import and its use have to go, since Go rejects an import that is not used. If
  // main.go no longer holds one of these strings, find returns npos and erase throws, so the test
  // fails here and not later with a puzzling result.
  for (std::string gone : {"\t\"example.test/nolicense\"\n", " + \" \" + nolicense.Word()"}) {
    main.erase(main.find(gone), gone.size());
  }
  repo.write("main.go", main);
  repo.commit("Without nolicense", 1700000000 + 86400);
  repo.publish("github.com", "/owner/tool");

  auto run = testnet::runQuarnel({"update", "tool"}, {.env = env, .cwd = pack.cwd});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  auto fresh = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, {env});
  ASSERT_EQ(fresh.exitStatus, 0) << fresh.err;
  const std::string freshSpec = fresh.readFile("tool/tool.spec");
  // withEntry is applied to the fresh spec, so the two files may differ in nothing but the
  // packager's entry, and that entry must have survived the update.
  EXPECT_EQ(testnet::readFile(specFile), withEntry(freshSpec)) << "what pack -vendor writes, and the entry";
  EXPECT_EQ(freshSpec.find("nolicense"), std::string::npos);

  // "\nVersion:" and its eight spaces are 17 characters, which find's position is moved past. The
  // version of this fixture is taken as 21 characters long; another version scheme would need
  // another length here.
  const std::string version = freshSpec.substr(freshSpec.find("\nVersion:        ") + 17, 21);
  const std::string out = withoutReturns(run.out);
  EXPECT_TRUE(out.find("    Bundled modules removed: example.test/nolicense = 1.0.0\n") != std::string::npos) << out;
  EXPECT_TRUE(out.find("    Vendor archive: " + run.cwd + "/tool_" + version + ".vendor.tar.xz\n") != std::string::npos)
      << out;
  // Compares the archives byte for byte. They come from separate runs in separate directories, so
  // neither the path nor the time of a run may leave a trace in them.
  EXPECT_EQ(testnet::readFile(run.cwd + "/tool_" + version + ".vendor.tar.xz"),
            fresh.readFile("tool_" + version + ".vendor.tar.xz"))
      << "the same reproducible archive";
  // The count covers the old files, the new ones and the package directory. A leftover temporary
  // file would make it seven.
  EXPECT_EQ(run.files().size(), 6u) << testing::PrintToString(run.files());
}

}  // namespace

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

// A package tree on a small tmpfs (in the test network's own mount
// namespace) that runs out of space or inodes while update writes: the old
// spec file stays byte for byte, and no file is left under a final name.
TEST(Update, FullDiskLeavesTheOldSpec) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  auto pack = packNow();
  // The spec and tarball are kept in memory because each case starts with an empty tmpfs and puts
  // them back there.
  const std::string spec = testnet::readFile(specPath(pack));
  const std::string oldTarball = testnet::readFile(pack.cwd + "/" + kDir + "_1.0.0.orig.tar.gz");
  tool.release("v1.1.0", 2);
  // Routed after release(), so it replaces the small archive of v1.1.0. The data must stay larger
  // than 16k after compression for the first case to run out of space, and must fit into 1m so
  // that the second gets as far as the spec file.
  testnet::serve("github.com", "/quarnel-up/tool/archive/v1.1.0.tar.gz",
                 {.body = testnet::gzipData(testnet::noise(64 * 1024)), .contentType = "application/x-gzip"});

  // `options` goes to mount as the limits of the tmpfs; `errTail` is the end of the normalized
  // log.
  struct Case {
    std::string name, options, errTail;
  };
  const std::vector<Case> cases = {
      {"no space for the tarball", "size=16k",
       "Could not write the orig tarball \"$CWD/go-github-quarnel-up-tool_1.1.0.orig.tar.gz\": copy: write "
       "$CWD/pack-tmpN: no space left on device\n"},
      // Root, package directory, spec, old tarball, the new tarball: no
      // inode is left for the new spec file.
      {"no inode for the spec", "size=1m,nr_inodes=5",
       "Could not rewrite the spec file \"go-github-quarnel-up-tool/go-github-quarnel-up-tool.spec\": open "
       "$CWD/go-github-quarnel-up-tool/pack-tmpN: no space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testnet::makeTempDir();
    // This mount needs the rights the process has in its own user and mount namespace. The limits
    // apply to the package tree only: quarnel's workspace is under TMPDIR, outside this mount, so
    // the run fails when it writes its results and not earlier.
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, c.options.c_str()), 0) << std::strerror(errno);
    std::filesystem::create_directories(dir + "/" + kDir);
    testnet::writeFile(dir + "/" + kDir + "/" + kDir + ".spec", spec);
    testnet::writeFile(dir + "/" + kDir + "_1.0.0.orig.tar.gz", oldTarball);

    auto run = testnet::runQuarnel({"update", kDir}, {.cwd = dir});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string err = normalize(run, run.err);
    EXPECT_TRUE(err.ends_with(c.errTail)) << err;
    // In the second case the new tarball already took the last inode when the spec file failed, so
    // its absence here shows that update removed it again.
    EXPECT_EQ(run.files(), (Files{kDir + "/", kDir + "/" + kDir + ".spec", kDir + "_1.0.0.orig.tar.gz"}));
    EXPECT_EQ(testnet::readFile(dir + "/" + kDir + "/" + kDir + ".spec"), spec);
    EXPECT_EQ(testnet::listTree(run.tmpDir), Files{}) << "workspace and temporary tarball are gone";
    ::umount2(dir.c_str(), MNT_DETACH);
  }
}

}  // namespace

namespace {

TEST(Update, ProvidesNamesWhatTheDistributionLacks) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  auto pack = packNow();
  // Against v1.0.0 this adds testify and zap, keeps golang.org/x/text and drops pflag. Each plays
  // a different part in the output checked below.
  tool.source({"golang.org/x/text/unicode/norm", "github.com/stretchr/testify/assert", "go.uber.org/zap"});
  tool.release("v1.1.0", 2);
  const std::string provides = testnet::makeTempDir() + "/provides.txt";
  // testify is provided and zap is not. golang.org/x/text is listed too, but the spec required it
  // before, so it is no new requirement.
  testnet::writeFile(provides, "go(github.com/stretchr/testify) = 1.8.4\ngo(golang.org/x/text) = 0.14.0\n");

  auto run = testnet::runQuarnel({"update", "-provides", provides, kDir}, {.cwd = pack.cwd});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string out = withoutReturns(run.out);
  EXPECT_TRUE(out.find("    Requirements added: go(github.com/stretchr/testify) go(go.uber.org/zap)\n") !=
              std::string::npos)
      << out;
  // Only zap is both new and missing from the file. pflag is missing from it as well, but it is
  // being removed and must not be named.
  EXPECT_TRUE(out.ends_with("    New requirements the distribution does not provide: go(go.uber.org/zap)\n\n")) << out;
  EXPECT_TRUE(run.err.find("Read 2 go(...) provides from " + provides + "\n") != std::string::npos) << run.err;
}

}  // namespace

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "stall.h"

namespace {

using e2e::release;
using e2e::Stall;
using e2e::stallingHandler;

// A run interrupted while it waits on the network, from the tag list to the
// metadata lookups after the new tarball was made: it ends by the signal,
// the old spec file stays byte for byte, no new tarball has a final name,
// and the package tree and TMPDIR hold what they held before, and only that.
TEST(Update, InterruptLeavesTheOldSpec) {
  REQUIRE_TESTNET();
  // The expected logs are built up in stages, each the former plus what the next stage prints:
  // start, cloning, downloading. A case takes the stage its interrupt falls into and adds the last
  // line.
  const std::string start = "Executing 'update' command...\n";
  const std::string cloning = start + "Downloading \"" + kGopkg + "/...\"\n";
  const std::string downloading = cloning +
                                  "Determining upstream version number\n"
                                  "Found latest tag \"v1.1.0\"\n"
                                  "Latest tag \"v1.1.0\" matches master\n"
                                  "Package version is \"1.1.0\"\n"
                                  "findMains: Running go list -e -f {{.ImportPath}} {{.Name}} " +
                                  kGopkg + "/... in $TMP/pack-tmpN/src/" + kGopkg +
                                  "\n"
                                  "Determining dependencies\n"
                                  "Downloading https://github.com/quarnel-up/tool/archive/v1.1.0.tar.gz\n";
  // One point at which the run is interrupted, given by the request left unanswered.
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string host, target;  // the request that hangs
    int sig;
    std::string err;      // "$TMP", "$CWD" and "pack-tmpN" for what varies
    Files atSignal;       // paths (TMPDIR, masked) that existed then, among others
  };
  // The first two cases hang on the same path at different stages. A plain update asks for the tag
  // list before it has a workspace, so nothing is reported as removed; with -git_revision the
  // clone comes first and the workspace exists. In the last case the workspace is gone and the
  // temporary tarball is left, hence "pack-tmpN" without a slash.
  const std::vector<Case> cases = {
      {"the tag list", {}, "github.com", "/quarnel-up/tool/info/refs", SIGTERM,
       start + "Interrupted by signal: terminated\n", {}},
      {"git clone", {"-git_revision", "v1.1.0"}, "github.com", "/quarnel-up/tool/info/refs", SIGINT,
       cloning + "Interrupted by signal: interrupt, removed the workspace\n", {"pack-tmpN/src/"}},
      {"the archive download", {}, "github.com", "/quarnel-up/tool/archive/v1.1.0.tar.gz", SIGHUP,
       downloading + "Interrupted by signal: hangup, removed the workspace\n", {"pack-tmpN/src/"}},
      {"the metadata lookups, after the new tarball was made", {}, "api.github.com", "/repos/quarnel-up/tool",
       SIGINT, downloading + "Interrupted by signal: interrupt, removed the temporary tarball\n", {"pack-tmpN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the stalling route of the previous case, which would otherwise catch the requests of
    // the pack below. The Tool is built anew because its routes are gone too.
    testnet::reset();
    Tool tool;
    tool.release("v1.0.0", 1);
    auto pack = packNow();
    const std::string spec = testnet::readFile(specPath(pack));
    tool.source({"golang.org/x/text/unicode/norm", "github.com/stretchr/testify/assert"});
    tool.release("v1.1.0", 2);
    // What was there before the run stays, a name like the workspace's too.
    const std::string tmp = testnet::makeTempDir();
    // A directory named like quarnel's own workspace, with a file in it. A cleanup that went by
    // the name pattern would delete it, and the last check of the loop would show that.
    ASSERT_EQ(::mkdir((tmp + "/pack-tmp1234").c_str(), 0700), 0);
    testnet::writeFile(tmp + "/pack-tmp1234/keep", "");
    const Files tmpBefore = {"pack-tmp1234/", "pack-tmp1234/keep"};
    const Files cwdBefore = testnet::listTree(pack.cwd);
    ASSERT_EQ(cwdBefore, (Files{kDir + "/", kDir + "/" + kDir + ".spec", kDir + "_1.0.0.orig.tar.gz"}));

    // Shared between this thread, the route's handler and the onStart callback. The route stays
    // registered until the next reset, so the state must be able to outlive this pass of the loop.
    auto stall = std::make_shared<Stall>();
    const int sig = c.sig;
    // Installed only now, after pack and both releases, because pack requests the same paths and
    // would hang. As the latest route it takes precedence over the ones Tool made.
    testnet::serveFunc(c.host, c.target,
                       stallingHandler(stall, [sig](pid_t pid) { ::kill(pid, sig); }, tmp, pack.cwd));
    std::vector<std::string> args = {"update"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(kDir);
    auto run = testnet::runQuarnel(args, {.cwd = pack.cwd,
                                          .tmpDir = tmp,
                                          .onStart = [stall](pid_t pid) {
                                            // The request may reach the server before the pid is
                                            // stored. It is set under the mutex and announced on
                                            // the condition variable, so a thread waiting for it
                                            // there wakes with the right value.
                                            std::lock_guard<std::mutex> lock(stall->mu);
                                            stall->pid = pid;
                                            stall->cv.notify_all();
                                          }});
    release(*stall);

    EXPECT_EQ(normalize(run, run.err), c.err);
    // The usual shell encoding of death by a signal: SIGHUP gives 129, SIGINT 130 and SIGTERM 143.
    EXPECT_EQ(run.exitStatus, 128 + c.sig);
    EXPECT_EQ(withoutReturns(run.out), "");
    std::lock_guard<std::mutex> lock(stall->mu);
    // Makes sure the signal was sent while the request was hanging. Without it a run that ended
    // for another reason could pass for an interrupted one.
    EXPECT_TRUE(stall->signalled);
    const Files made = e2e::normalizeAll(run, stall->tmpAtSignal);
    // Shows that there was something to clean up at that moment, so the empty result below is not
    // trivial. The directory made above cannot stand in for it: it has no "src/" inside, and it is
    // listed with a slash.
    for (const auto& path : c.atSignal) {
      EXPECT_NE(std::find(made.begin(), made.end(), path), made.end()) << path << " in " << testing::PrintToString(made);
    }
    EXPECT_EQ(testnet::readFile(specPath(pack)), spec);
    EXPECT_EQ(testnet::listTree(pack.cwd), cwdBefore) << "no new tarball, no temporary file";
    EXPECT_EQ(testnet::listTree(tmp), tmpBefore) << "workspace and temporary tarball are gone";
  }
}

}  // namespace

namespace {

// Puts a carriage return before each newline, so "a\nb" becomes "a\r\nb". The input must have LF
// line ends, or the returns would be doubled.
std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The same summary that PackagersEditsSurviveANewRelease expects; the two must be changed
// together.
const std::string kEditedSummary =
    "\nUpdated go-github-quarnel-up-tool from 1.0.0 to 1.1.0\n"
    "    Spec file: $CWD/go-github-quarnel-up-tool/go-github-quarnel-up-tool.spec\n"
    "    Tarball: $CWD/go-github-quarnel-up-tool_1.1.0.orig.tar.gz\n"
    "    Old tarball, left alone: $CWD/go-github-quarnel-up-tool_1.0.0.orig.tar.gz\n"
    "    Requirements added: go(github.com/stretchr/testify)\n"
    "    Requirements removed: go(github.com/spf13/pflag)\n"
    "\n"
    "Not rewritten, for you to decide:\n"
    "    Summary: the spec says \"Tide table tools\", upstream now gives \"Tide table tools for harbours\"\n"
    "    Description: upstream's README now gives a text other than the spec's %description\n"
    "\n";

// The packager's edited spec of 1.0.0 and upstream's 1.1.0, as in
// PackagersEditsSurviveANewRelease; `edit` changes the spec file further.
testnet::RunResult packEditedThenRelease(Tool& tool, const std::function<void(const std::string&)>& edit) {
  tool.release("v1.0.0", 1);
  auto pack = packNow();
  testnet::writeFile(specPath(pack), packagerEdits(testnet::readFile(specPath(pack))));
  // Runs after packagerEdits, whose anchors end in a plain newline and would not match a spec
  // already turned to CRLF. It also runs before 1.1.0 is released, so it sees the spec as packed
  // for 1.0.0.
  edit(specPath(pack));
  tool.source({"golang.org/x/text/unicode/norm", "github.com/stretchr/testify/assert"});
  tool.readme("Tool splits tide tables into days and weeks.\n\nIt has no network access.\n");
  tool.metadata("Tide table tools for harbours");
  tool.release("v1.1.0", 2);
  return pack;
}

// CRLF line ends, which rpm reads as it reads LF: the same update as for
// LF, written back in CRLF.
TEST(Update, CrlfSpecGetsTheLfResultInItsOwnLineEnds) {
  REQUIRE_TESTNET();
  Tool tool;
  auto pack = packEditedThenRelease(tool, [](const std::string& spec) {
    testnet::writeFile(spec, withCrlf(testnet::readFile(spec)));
  });

  auto run = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});

  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The golden file of the LF test, converted. A line that update wrote with a bare newline, or
  // one that lost its return, makes the comparison fail.
  EXPECT_EQ(testnet::readFile(specPath(run)),
            withCrlf(testnet::readFile(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/update/edited-1.1.0.spec")));
  EXPECT_EQ(normalize(run, withoutReturns(run.out)), kEditedSummary);
  auto again = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});
  // The version must be read without the carriage return at its end, or "1.1.0\r" would count as
  // different and start another update.
  EXPECT_EQ(again.out, "Already at version 1.1.0\n");
}

// A spec that is a symbolic link (to a tree of spec files kept under
// version control, say): the file it names is updated, the link stays.
TEST(Update, SymlinkedSpecUpdatesTheFileItNames) {
  REQUIRE_TESTNET();
  Tool tool;
  std::string real;
  auto pack = packEditedThenRelease(tool, [&real](const std::string& spec) {
    // Two levels above the spec file is the run's working directory, so "specs" lies beside the
    // package directory.
    const std::string dir = std::filesystem::path(spec).parent_path().parent_path().string() + "/specs";
    std::filesystem::create_directories(dir);
    real = dir + "/tool.spec";
    std::filesystem::rename(spec, real);
    // A relative target is resolved from the directory that holds the link: from the package
    // directory, "../specs/tool.spec" leads to the file moved there.
    std::filesystem::create_symlink("../specs/tool.spec", spec);
  });

  auto run = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});

  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Writing a new file and renaming it over this path would replace the link with a regular file.
  // The new text has to go to the file the link names.
  ASSERT_TRUE(std::filesystem::is_symlink(specPath(run)));
  EXPECT_EQ(std::filesystem::read_symlink(specPath(run)), "../specs/tool.spec");
  EXPECT_EQ(testnet::readFile(real), testnet::readFile(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/update/edited-1.1.0.spec"));
  EXPECT_EQ(run.files(), (Files{kDir + "/", kDir + "/" + kDir + ".spec", kDir + "_1.0.0.orig.tar.gz",
                                kDir + "_1.1.0.orig.tar.gz", "specs/", "specs/tool.spec"}))
      << "no temporary file left in either directory";
}

// What update cannot change safely it refuses in one line, before anything
// is fetched, and changes nothing.
TEST(Update, EditedSpecsItRefuses) {
  REQUIRE_TESTNET();
  const std::string cwd = testnet::makeTempDir();
  const std::string head = "%define go_import_path  github.com/quarnel-up/tool\nName:           x\n";
  struct Case {
    std::string name, spec, err;
  };
  // The size in the last case is exact: 4 << 20 is 4194304 characters of "#", and `head` with the
  // Version line adds 69 + 22 = 91, which gives 4194395. Changing `head` changes that number.
  const std::vector<Case> cases = {
      {"conditional", head + "%if 0%{?fennacre}\nVersion:        1.0.0\n%else\nVersion:        1.0.1\n%endif\n",
       "Cannot update \"conditional\": Version is set inside %if; change it by hand\n"},
      {"macros", head + "%global majorver 1\n%global minorver 0\nVersion:        %{majorver}.%{minorver}\n",
       "Cannot update \"macros\": Version is set with macros (\"%{majorver}.%{minorver}\"); change it by hand\n"},
      {"shell", head + "Version:        %(date +%Y)\n",
       "Cannot update \"shell\": cannot read Version \"%(date +%Y)\": %( is not a plain macro\n"},
      {"big", head + "Version:        1.0.0\n" + std::string(4 << 20, '#'),
       "Cannot update \"big\": the spec file is 4194395 bytes, over the bound of 4194304 (4 MiB)\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(cwd + "/" + c.name);
    testnet::writeFile(cwd + "/" + c.name + "/" + c.name + ".spec", c.spec);
  }
  // All directories are made before this listing, so one listing serves each case and also shows
  // that a refused run leaves the other packages alone.
  const Files before = testnet::listTree(cwd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    auto run = testnet::runQuarnel({"update", c.name}, {.cwd = cwd});
    EXPECT_EQ(run.exitStatus, 1);
    // Compares the whole log, so the refusal is one line and nothing is logged before it but the
    // command name.
    EXPECT_EQ(run.err, "Executing 'update' command...\n" + c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(testnet::requests().empty()) << "nothing fetched";
    EXPECT_EQ(testnet::readFile(cwd + "/" + c.name + "/" + c.name + ".spec"), c.spec);
    EXPECT_EQ(testnet::listTree(cwd), before);
  }
}

// A Source0 of quarnel's form inside the packager's %else that the new
// release would change: refused after the preparation, with nothing left
// behind.
TEST(Update, ConditionalSource0ToChangeIsRefused) {
  REQUIRE_TESTNET();
  Tool tool;
  auto pack = packEditedThenRelease(tool, [](const std::string& spec) {
    std::string text = testnet::readFile(spec);
    const std::string from = "#!RemoteAsset\nSource0:        https://github.com/quarnel-up/tool/archive/v%{version}.tar.gz";
    // The packager's %else branch keeps the form of quarnel's Source0 but without the "v" before
    // %{version}. The tag v1.1.0 needs that "v", so update would have to change a line inside a
    // conditional, which it refuses.
    const std::string to = "%if 0%{?fennacre_mirror}\nSource0:        https://mirror.example/tool-%{version}.tar.gz\n"
                           "%else\n#!RemoteAsset\nSource0:        https://github.com/quarnel-up/tool/archive/%{version}.tar.gz";
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    // "\nPatch0:" starts with the newline that ends the Source0 line, so inserting "\n%endif"
    // there puts %endif on a line of its own between Source0 and the Patch0 line from
    // packagerEdits.
    at = text.find("\nPatch0:");
    text.insert(at, "\n%endif");
    testnet::writeFile(spec, text);
  });
  const std::string spec = testnet::readFile(specPath(pack));
  const Files before = testnet::listTree(pack.cwd);

  auto run = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});

  EXPECT_EQ(run.exitStatus, 1);
  // The archive has been downloaded by then, unlike in the cases of EditedSpecsItRefuses. That is
  // why the package tree and TMPDIR are both checked for leftovers below.
  EXPECT_TRUE(normalize(run, run.err).ends_with("Determining dependencies\n"
                                                "Downloading https://github.com/quarnel-up/tool/archive/v1.1.0.tar.gz\n"
                                                "Cannot update \"go-github-quarnel-up-tool\": Source0 is set inside %if; "
                                                "change it by hand\n"))
      << run.err;
  EXPECT_EQ(testnet::readFile(specPath(pack)), spec);
  EXPECT_EQ(testnet::listTree(pack.cwd), before);
  EXPECT_EQ(testnet::listTree(run.tmpDir), Files{});
}

}  // namespace

namespace {

// update takes only the module's Go release tags: a tag that merely holds
// a higher number, or a higher major version (another module), is no
// newer release.
TEST(Update, TagsThatAreNoGoReleaseOfTheModuleAreNotTaken) {
  REQUIRE_TESTNET();
  Tool tool;
  tool.release("v1.0.0", 1);
  auto pack = packNow();
  tool.repo.commit("Later", kStart + 2 * kDay);
  // None of these is a release of this module: three do not have the form of a Go version, v1.1
  // lacks the patch number, and v2.0.0 would belong to a module path ending in /v2. They all sit
  // on a newer commit than v1.0.0.
  for (const char* tag : {"go1.22.0", "foo-v9", "stable-2", "v2.0.0", "v1.1"}) tool.repo.tag(tag);
  tool.publish();

  auto run = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "Already at version 1.0.0\n");
  EXPECT_EQ(run.err, "Executing 'update' command...\n");

  // The counterpart: with the other tags still present, a proper release is found. This shows that
  // the run above ignored those tags and not newer tags in general.
  tool.release("v1.0.1", 3);
  auto next = testnet::runQuarnel({"update", kDir}, {.cwd = pack.cwd});
  ASSERT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_TRUE(withoutReturns(next.out).starts_with("\nUpdated go-github-quarnel-up-tool from 1.0.0 to 1.0.1\n"))
      << next.out;
}

}  // namespace
