// Whole runs of `quarnel pack` through the test network: what a packager
// sees on the terminal and what the run leaves in the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_checks.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

using tidewater::kFirstCommit;
using tidewater::kGopkg;
using tidewater::kSecondCommit;
using Tidewater = tidewater::Published;
using e2e::normalize;
using e2e::settled;

// A stand-in for tar that records that it ran, then runs the real one.
std::string tarRecorder(std::string& logFile) {
  std::string bin = testnet::makeTempDir();
  logFile = bin + "/tar.log";
  testnet::writeFile(bin + "/tar", "#!/bin/sh\necho \"$@\" >> " + logFile + "\nexec /usr/bin/tar \"$@\"\n");
  ::chmod((bin + "/tar").c_str(), 0755);
  return bin;
}

// Two runs on the same fixture. The first checks the whole transcript, the files and the requests;
// the second checks only how progress is drawn on a terminal. The request counts are taken before
// the second run, which would add its own.
TEST(Pack, ReleaseFromGitHubTranscript) {
  REQUIRE_TESTNET();
  // Nothing in this test calls t: constructing it is what puts the repository and its archive on
  // the test network.
  Tidewater t;
  std::string tarLog;
  std::string bin = tarRecorder(tarLog);

  auto run = testnet::runQuarnel({"pack", kGopkg}, {.pathPrefix = bin});

  EXPECT_EQ(run.exitStatus, 0);
  // All of standard error is compared, so an extra, missing or moved line fails. normalize
  // replaces the paths that differ from run to run.
  EXPECT_EQ(normalize(run, run.err),
            tidewater::packLogUpToDownload() +
            "Assuming you are packaging a program (because \"github.com/quarnel-demo/tidewater/cmd/tidewater\" "
            "defines a main package), use -type to override\n"
            "Moving tempfile to \"tidewater_1.1.0.orig.tar.gz\"\n"
            "Nothing to do for program package.\n"
            "Done!\n");
  // Without a terminal no size line is printed. The two carriage returns are those that end the
  // clone's and the download's progress in the terminal pattern further down.
  EXPECT_EQ(normalize(run, settled(run.out)),
            "\r\r\nPackaging successfully created in $CWD/tidewater\n    Binary: tidewater\n\n");
  // The ending tells where the tarball came from: the hoster's archive is kept as .tar.gz, while a
  // tarball packed locally ends in .tar.xz.
  EXPECT_EQ(run.files(), (Files{"tidewater/", "tidewater/tidewater.spec", "tidewater_1.1.0.orig.tar.gz"}));
  e2e::expectGolden(run.readFile("tidewater/tidewater.spec"), "pack/tidewater-program.spec");
  EXPECT_FALSE(fs::exists(tarLog)) << "the hoster's archive is used as it is";
  EXPECT_EQ(testnet::listTree(run.tmpDir), Files{}) << "workspace and temporary tarball are gone";
  // The client's port stands for the connection: requests that share a connection come from the
  // same port, so the set holds one entry for each connection used.
  std::set<int> apiConnections;
  size_t apiRequests = 0;
  for (const auto& r : testnet::requests()) {
    if (r.host != "api.github.com") continue;
    ++apiRequests;
    apiConnections.insert(r.remotePort);
  }
  // One request each for the repository, its README and its licence, the same three that
  // VanityPathIsDiscoveredOnce lists by path.
  EXPECT_EQ(apiRequests, 3u);
  EXPECT_EQ(apiConnections.size(), 1u) << "the GitHub lookups share one connection";

  // On a terminal the size lines of the clone and the download are
  // rewritten in place, each wiped before the next.
  auto tty = testnet::runQuarnel({"pack", kGopkg}, {.stdoutTty = true});
  EXPECT_EQ(tty.exitStatus, 0);
  // Each update is a return, blanks over the old text, a second return and the new size. The
  // number of updates depends on timing, so each group may repeat but must occur at least once.
  // This output is not normalized, hence the open pattern for the directory.
  const std::regex progress(
      "(\r *\rgo get: [0-9]+\\.[0-9]{2} [KMGT]iB)+\r"
      "(\r *\rDownload: [0-9]+\\.[0-9]{2} [KMGT]iB)+\r"
      "\nPackaging successfully created in [^\n]+/tidewater\n    Binary: tidewater\n\n");
  // regex_match must cover the whole output, so stray text before or after also fails.
  // PrintToString shows the returns as escapes instead of letting them act on the terminal.
  EXPECT_TRUE(std::regex_match(settled(tty.out), progress)) << testing::PrintToString(tty.out);
}

// A library module: no main package, one outside import.
struct Library {
  // The constructor only writes files. The caller may add more, and must then commit, tag if a
  // release is wanted, and publish, in that order.
  testnet::FixtureRepo repo;
  // Callers publish the repository at this same path, so the module line and the place it is
  // fetched from agree.
  explicit Library(const std::string& importPath) {
    repo.write("go.mod", "module " + importPath + "\n\ngo 1.19\n");
    repo.write("lib.go", "package lib\n\nimport _ \"golang.org/x/sync/errgroup\"\n");
    repo.write("README", "A library.\n");
    repo.write("LICENSE", "MIT\n");
  }
};

// Each package type, given or guessed: the names in the summary, the
// tarball and the package directory.
// A vanity path's discovery page is fetched once in a run: the options
// resolve the path, and the clone and every metadata lookup use what they
// found, in the order the lookups always had.
TEST(Pack, VanityPathIsDiscoveredOnce) {
  REQUIRE_TESTNET();
  Tidewater t;
  const std::string vanity = "go.example.test/tidewater";
  // The vanity path is its own repository root and leads to the GitHub fixture, which is why the
  // metadata requests below name quarnel-demo/tidewater and not the vanity host.
  testnet::serveGoImport(vanity, vanity, "git", "https://github.com/quarnel-demo/tidewater");

  // The option is needed because go.example.test is not a hoster the program knows a short name
  // for.
  auto run = testnet::runQuarnel({"pack", "-allow_unknown_hoster", vanity});

  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::vector<std::string> discoveries, metadata;
  for (const auto& r : testnet::requests()) {
    // The query is part of target. The scheme is left out of the recorded string, so a second try
    // over another scheme would show up as a second entry.
    if (r.target.find("?go-get=1") != std::string::npos) discoveries.push_back(r.host + r.target);
    if (r.host == "api.github.com") metadata.push_back(r.path);
  }
  // Comparing the whole list checks the count and the address at once: a repeated fetch fails, and
  // so does discovery on another host.
  EXPECT_EQ(discoveries, (std::vector<std::string>{vanity + "?go-get=1"}));
  // The order counts: description, long description, licence. The log of
  // ReleaseWithoutHosterArchiveIsPackedLocally reports its failed lookups in the same order.
  EXPECT_EQ(metadata, (std::vector<std::string>{"/repos/quarnel-demo/tidewater", "/repos/quarnel-demo/tidewater/readme",
                                                "/repos/quarnel-demo/tidewater/license"}));
}

// Several cases write the same names, such as tidewater/, so each run needs a current directory of
// its own; otherwise the second would stop at an output directory that already exists.
TEST(Pack, PackageTypesGivenAndGuessed) {
  REQUIRE_TESTNET();
  Tidewater t;
  Library lib("github.com/quarnel-demo/tideset");
  lib.repo.commit("Library", kFirstCommit);
  lib.repo.tag("v0.3.0");
  lib.repo.publish("github.com", "/quarnel-demo/tideset");
  // The release is expected to be the hoster's .tar.gz, so the archive for the tag has to be
  // served. Its top directory drops the "v" of the tag: v0.3.0 unpacks to tideset-0.3.0.
  tidewater::serveArchive(lib.repo, "github.com", "/quarnel-demo/tideset/archive/v0.3.0.tar.gz", "v0.3.0", "tideset-0.3.0");

  // dir serves as the package directory, the spec file's name and the first part of the tarball's
  // name. binaries is the full list of summary lines, in order.
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    std::string binaries;
  };
  // A library name comes from the import path: github.com/quarnel-demo/tidewater gives
  // go-github-quarnel-demo-tidewater. The package listed first names the directory, so "both" uses
  // the library's name and "combined" the program's. A given name is made to fit: Tide_Water
  // becomes tide-water. The last two cases have no -type and test the guess, first with a main
  // package and then without one.
  const std::vector<Case> cases = {
      {{"-type", "lib", kGopkg}, "go-github-quarnel-demo-tidewater", "    Binary: go-github-quarnel-demo-tidewater\n"},
      {{"-type=prog", kGopkg}, "tidewater", "    Binary: tidewater\n"},
      {{"-type", "both", kGopkg},
       "go-github-quarnel-demo-tidewater",
       "    Binary: go-github-quarnel-demo-tidewater\n    Binary: tidewater\n"},
      {{"-type", "combined", kGopkg},
       "tidewater",
       "    Binary: tidewater\n    Binary: go-github-quarnel-demo-tidewater\n"},
      {{"-type", "combined", "-program_package_name", "Tide_Water", kGopkg},
       "tide-water",
       "    Binary: tide-water\n    Binary: go-github-quarnel-demo-tidewater\n"},
      {{kGopkg}, "tidewater", "    Binary: tidewater\n"},
      {{"github.com/quarnel-demo/tideset"}, "go-github-quarnel-demo-tideset", "    Binary: go-github-quarnel-demo-tideset\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"pack"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = testnet::runQuarnel(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(normalize(run, settled(run.out)), "\r\r\nPackaging successfully created in $CWD/" + c.dir + "\n" + c.binaries + "\n");
    // Only the library's directory contains "tideset"; every other case packs the fixture released
    // as v1.1.0.
    std::string version = c.dir.find("tideset") != std::string::npos ? "0.3.0" : "1.1.0";
    EXPECT_EQ(run.files(), (Files{c.dir + "/", c.dir + "/" + c.dir + ".spec", c.dir + "_" + version + ".orig.tar.gz"}));
  }
}

// Everything in a tarball, as "tar tf" lists it.
std::vector<std::string> tarMembers(const std::string& path) {
  // The exit status is not checked here. If tar fails to list the file the result is empty or
  // short, which callers notice because they look for members that must be there.
  auto run = testnet::runProgram({"tar", "tf", path});
  std::vector<std::string> members;
  std::string line;
  // A member is added when its newline arrives, so text after the last newline would be dropped;
  // tar ends each name with one.
  for (char c : run.out) {
    if (c == '\n') {
      members.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Sorting makes the result independent of the order in the archive. Expected lists must follow
  // byte order, with capitals before small letters: tidewater/README.md comes before
  // tidewater/cmd/.
  std::sort(members.begin(), members.end());
  return members;
}

// Only the end is compared, so the messages of earlier steps can change without touching the
// callers. Both texts are printed because a failed ends_with would by itself show just "false".
void expectEndsWith(const std::string& text, const std::string& tail) {
  EXPECT_TRUE(text.ends_with(tail)) << "expected the end:\n" << tail << "in:\n" << text;
}

// Git ends its output with a newline, which would break a version or file name built from it. Only
// newlines at the end are removed, and an empty string stays empty.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// A release on a hoster without archives: the checkout is packed locally,
// without its vendor directories (nested ones included), and the spec file
// names that tarball. Bitbucket's API does not know the repository here.
TEST(Pack, ReleaseWithoutHosterArchiveIsPackedLocally) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  tidewater::addFiles(repo, "bitbucket.org/quarnel-demo/tidewater");
  // A vendor directory inside another one, to show that the whole tree goes and not just the files
  // directly under the top one.
  repo.write("vendor/github.com/other/x/vendor/nested.go", "package nested\n");
  repo.commit("Initial import", kFirstCommit);
  repo.tag("v1.1.0");
  repo.publish("bitbucket.org", "/quarnel-demo/tidewater");

  // With the type given there is no guess, so the log below has no "Assuming you are packaging"
  // line.
  auto run = testnet::runQuarnel({"pack", "-type", "prog", "bitbucket.org/quarnel-demo/tidewater"});

  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // The three failed lookups are reported but do not end the run: the exit status is still 0 and
  // the spec file is written. They come after the tarball has been moved into place.
  EXPECT_EQ(normalize(run, run.err),
            "Executing 'pack' command...\n"
            "Downloading \"bitbucket.org/quarnel-demo/tidewater/...\"\n"
            "Deleting upstream vendor/ directories\n"
            "Determining upstream version number\n"
            "Found latest tag \"v1.1.0\"\n"
            "Latest tag \"v1.1.0\" matches master\n"
            "Package version is \"1.1.0\"\n"
            "findMains: Running go list -e -f {{.ImportPath}} {{.Name}} bitbucket.org/quarnel-demo/tidewater/... "
            "in $TMP/pack-tmpN/src/bitbucket.org/quarnel-demo/tidewater\n"
            "Determining dependencies\n"
            "INFO: Hoster does not provide release tarball\n"
            "Generating temp tarball as \"$TMP/pack-tmpN\"\n"
            "Moving tempfile to \"tidewater_1.1.0.orig.tar.xz\"\n"
            "Could not determine description for \"bitbucket.org/quarnel-demo/tidewater\": "
            "GET https://api.bitbucket.org/2.0/repositories/quarnel-demo/tidewater: 404 Not Found\n"
            "Could not determine long description for \"bitbucket.org/quarnel-demo/tidewater\": get readme: "
            "GET https://api.bitbucket.org/2.0/repositories/quarnel-demo/tidewater: 404 Not Found\n"
            "Could not determine license for \"bitbucket.org/quarnel-demo/tidewater\": "
            "GET https://api.bitbucket.org/2.0/repositories/quarnel-demo/tidewater: 404 Not Found\n"
            "Nothing to do for program package.\n"
            "Done!\n");
  EXPECT_EQ(run.files(), (Files{"tidewater/", "tidewater/tidewater.spec", "tidewater_1.1.0.orig.tar.xz"}));
  // The full list shows that no vendor entry is left, and that a locally packed tarball has the
  // plain name "tidewater/" as its top directory, without the version.
  EXPECT_EQ(tarMembers(run.cwd + "/tidewater_1.1.0.orig.tar.xz"),
            (Files{"tidewater/", "tidewater/LICENSE", "tidewater/README.md", "tidewater/cmd/",
                   "tidewater/cmd/tidewater/", "tidewater/cmd/tidewater/main.go", "tidewater/examples/",
                   "tidewater/examples/basic/", "tidewater/examples/basic/main.go", "tidewater/go.mod",
                   "tidewater/internal/", "tidewater/internal/clock/", "tidewater/internal/clock/clock.go",
                   "tidewater/tide/", "tidewater/tide/example_test.go", "tidewater/tide/tide.go",
                   "tidewater/tide/tide_test.go"}));
  e2e::expectGolden(run.readFile("tidewater/tidewater.spec"), "pack/tidewater-placeholders.spec");
}

// A release whose checkout holds a Godeps workspace is packed locally,
// without the workspace, and no archive is requested.
TEST(Pack, GodepsWorkspaceIsPackedLocallyWithoutIt) {
  REQUIRE_TESTNET();
  Tidewater t;
  t.repo.write("Godeps/Godeps.json", "{}\n");
  t.repo.write("Godeps/_workspace/src/github.com/old/dep/dep.go", "package dep\n");
  // Dated after the fixture's own commits and tagged on top of them, so v1.2.0 is the latest tag
  // and the version becomes 1.2.0.
  t.repo.commit("Godeps", kSecondCommit + 60);
  t.repo.tag("v1.2.0");
  // The fixture was published before these commits were made, so it has to be published again for
  // the run to see them.
  t.repo.publish("github.com", "/quarnel-demo/tidewater");

  auto run = testnet::runQuarnel({"pack", "-type", "prog", kGopkg});

  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::string err = normalize(run, run.err);
  // Each fragment starts with a newline and spans several lines, so it checks that the messages
  // follow one another directly as well as that they appear.
  for (const char* line : {"\nGodeps/_workspace detected\nDetermining upstream version number\n",
                           "\nDetermining dependencies\nGodeps/_workspace exists, not downloading tarball from hoster.\n"
                           "Generating temp tarball as \"$TMP/pack-tmpN\"\nMoving tempfile to \"tidewater_1.2.0.orig.tar.xz\"\n"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\nin\n" << err;
  }
  auto members = tarMembers(run.cwd + "/tidewater_1.2.0.orig.tar.xz");
  // Only _workspace is left out; the rest of Godeps stays in the tarball. This also keeps the loop
  // below from passing on an empty list.
  EXPECT_NE(std::find(members.begin(), members.end(), "tidewater/Godeps/Godeps.json"), members.end());
  for (const auto& m : members) EXPECT_EQ(m.find("_workspace"), std::string::npos) << m;
  for (const auto& r : testnet::requests()) EXPECT_EQ(r.path.find("/archive/"), std::string::npos) << r.path;
}

// A forced prerelease after a tag and a snapshot without tags are packed
// locally; the tarball takes the first line of the version only.
TEST(Pack, PrereleaseAndSnapshotVersions) {
  REQUIRE_TESTNET();
  Tidewater t;
  // Git is asked for the short hash because it chooses the length itself; cutting the full hash to
  // a fixed length might not match.
  std::string shortHash = trimmed(t.repo.git({"rev-parse", "--short", "HEAD"}));
  testnet::FixtureRepo untagged;
  tidewater::addFiles(untagged, "github.com/quarnel-demo/snapshot");
  std::string full = untagged.commit("Snapshot", kFirstCommit);
  std::string untaggedShort = trimmed(untagged.git({"rev-parse", "--short", "HEAD"}));
  untagged.publish("github.com", "/quarnel-demo/snapshot");

  {
    SCOPED_TRACE("forced prerelease");
    auto run = testnet::runQuarnel({"pack", "-force_prerelease", kGopkg});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The tag's version, the commit's date and the short hash. HEAD is the tagged commit itself,
    // and the option still turns 1.1.0 into 1.1.0.20260102+git and the hash.
    std::string version = "1.1.0.20260102+git" + shortHash;
    std::string err = normalize(run, run.err);
    std::string expected = "Found latest tag \"v1.1.0\"\nLatest tag \"v1.1.0\" matches master\n"
                           "INFO: Force packaging master (prerelease) as requested by user\n"
                           "Package version is \"" + version + "\"\n";
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    // The two lines must be neighbours: no message about the hoster's tarball comes between them,
    // since a prerelease does not ask for one.
    EXPECT_NE(err.find("Determining dependencies\nGenerating temp tarball"), std::string::npos) << err;
    EXPECT_EQ(run.files(), (Files{"tidewater/", "tidewater/tidewater.spec", "tidewater_" + version + ".orig.tar.xz"}));
    std::string spec = run.readFile("tidewater/tidewater.spec");
    // Release: must follow directly, which shows that this version is a single line. The snapshot
    // below has a second line in between.
    EXPECT_NE(spec.find("\nVersion:        " + version + "\nRelease:"), std::string::npos);
    // The archive of the commit: the tag's archive holds other sources.
    EXPECT_NE(spec.find("\nSource0:        https://github.com/quarnel-demo/tidewater/archive/" + shortHash +
                        ".tar.gz#/%{_name}-%{version}.tar.gz\n"),
              std::string::npos)
        << spec;
  }
  {
    SCOPED_TRACE("snapshot");
    auto run = testnet::runQuarnel({"pack", "github.com/quarnel-demo/snapshot"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Without a tag the version starts at 0, followed by the commit's date and short hash, so any
    // later release sorts above it.
    std::string version = "0.git20260101." + untaggedShort;
    std::string err = normalize(run, run.err);
    // The version has two lines here. The log quotes it, so the line break appears as a backslash
    // and an "n"; in the spec file below it is a real line break.
    EXPECT_NE(err.find("Determining upstream version number\nPackage version is \"" + version +
                       "\\n%define commit_id " + trimmed(full) + "\"\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(run.files(), (Files{"snapshot/", "snapshot/snapshot.spec", "snapshot_" + version + ".orig.tar.xz"}));
    std::string spec = run.readFile("snapshot/snapshot.spec");
    EXPECT_NE(spec.find("\nVersion:        " + version + "\n%define commit_id " + trimmed(full) + "\nRelease:"),
              std::string::npos);
    // The snapshot's archive is named through the commit_id macro that the version's second line
    // defines, where the forced prerelease writes the short hash out.
    EXPECT_NE(spec.find("\nSource0:        https://github.com/quarnel-demo/snapshot/archive/%{commit_id}.tar.gz"
                        "#/%{_name}-%{version}.tar.gz\n"),
              std::string::npos)
        << spec;
  }
}

// A release from a tag that is not "v" and the version: Source0 names the
// archive of that very tag, with the version as a macro in it.
TEST(Pack, ReleaseFromATagOtherThanVAndVersion) {
  REQUIRE_TESTNET();
  Tidewater t;
  t.repo.write("NEWS", "release-1.2.0\n");
  t.repo.commit("Release", kSecondCommit + 60);
  t.repo.tag("release-1.2.0");
  t.repo.publish("github.com", "/quarnel-demo/tidewater");
  // The archive is served under the full tag name only. Since the tag has no leading "v" to drop,
  // the top directory keeps it whole: tidewater-release-1.2.0.
  tidewater::serveArchive(t.repo, "github.com", "/quarnel-demo/tidewater/archive/release-1.2.0.tar.gz",
                          "release-1.2.0", "tidewater-release-1.2.0");

  auto run = testnet::runQuarnel({"pack", kGopkg});

  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.files(), (Files{"tidewater/", "tidewater/tidewater.spec", "tidewater_1.2.0.orig.tar.gz"}));
  std::string spec = run.readFile("tidewater/tidewater.spec");
  EXPECT_NE(spec.find("\nVersion:        1.2.0\n"), std::string::npos) << spec;
  // The version is cut out of the tag and replaced by the macro: release-1.2.0 becomes
  // release-%{version}, which rpm expands back to the tag.
  EXPECT_NE(spec.find("\nSource0:        https://github.com/quarnel-demo/tidewater/archive/release-%{version}.tar.gz"
                      "#/%{_name}-%{version}.tar.gz\n"),
            std::string::npos)
      << spec;
}

// Licence and README names at the root that rpm would expand again when
// "%license LICENSE*" or "%doc README*" finds them: the spec names the
// inert ones one by one and warns of the others, and Debian's rpmbuild runs
// nothing (the distribution's build system stood in for by a %prep and an
// %install of the test's).
TEST(Pack, HostileLicenceAndReadmeNamesAreNamedOrLeftOut) {
  REQUIRE_TESTNET();
  // The skip covers the whole test, including the checks of the spec file that need no rpmbuild.
  if (testnet::runProgram({"sh", "-c", "command -v rpmbuild"}).exitStatus != 0) GTEST_SKIP() << "no rpmbuild";
  Library lib("github.com/quarnel-demo/oddnames");
  // Each of these names must be left out with a warning. They hold rpm macros, shell
  // substitutions, quotes, wildcards or blanks. $MARKER is literal text in the file name; it would
  // become a path only if a shell expanded it during the build.
  const std::vector<std::string> hostile = {
      "LICENSE%(touch $MARKER)", "LICENSE%{_bindir}", "LICENSE%%", "LICENSE$(touch $MARKER)", "LICENSE\"q\"",
      "LICENSE`touch $MARKER`", "LICENSE*?<>|", "LICENSE with blanks", "README%(touch $MARKER)", "README{}"};
  for (const auto& n : hostile) lib.repo.write(n, "text\n");
  lib.repo.write("LICENSE-APACHE", "Apache\n");
  // The odd name is inside a directory here, not at the root, so it is not among those warned
  // about. It is expected in the package's licence files at the end.
  lib.repo.write("LICENSES/MIT%(touch $MARKER).txt", "MIT\n");
  lib.repo.commit("Library", kFirstCommit);
  lib.repo.publish("github.com", "/quarnel-demo/oddnames");

  auto run = testnet::runQuarnel({"pack", "github.com/quarnel-demo/oddnames"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string dir = "go-github-quarnel-demo-oddnames";
  std::string spec = run.readFile(dir + "/" + dir + ".spec");
  const std::string commit = trimmed(lib.repo.git({"rev-parse", "--short", "HEAD"}));
  const std::string version = "0.git20260101." + commit;
  std::string masked = spec;
  // The full hash has to be masked first. The short one is its beginning, so replacing that first
  // would leave the rest of the full hash in the text.
  for (const std::string& id : {trimmed(lib.repo.git({"rev-parse", "HEAD"})), commit}) {
    for (size_t at = masked.find(id); at != std::string::npos; at = masked.find(id, at)) {
      masked.replace(at, id.size(), "@COMMIT@");
    }
  }
  e2e::expectGolden(masked, "pack/oddnames-library.spec");
  for (const auto& n : hostile) {
    std::string quoted = "\"";
    // The warning quotes the name and puts a backslash before each quote in it: LICENSE"q" is
    // searched for as "LICENSE\"q\"".
    for (char c : n) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    EXPECT_NE(run.err.find("WARNING: " + quoted + "\" in github.com/quarnel-demo/oddnames cannot be named in a "
                           "spec file and is left out\n"),
              std::string::npos)
        << n << "\n" << run.err;
  }

  // The build system's part: unpack, and install the library's tree.
  std::string harness;
  // The spec file is copied line by line. The BuildSystem line is dropped, because its macros may
  // not be installed, and the test's own %prep and %install go in just before %files.
  std::stringstream lines(spec);
  for (std::string l; std::getline(lines, l);) {
    if (l.starts_with("BuildSystem:")) continue;
    if (l == "%files") {
      harness += "%prep\n%setup -q -n oddnames\n\n%install\nmkdir -p %{buildroot}%{go_sys_gopath}/%{go_import_path}\n\n";
    }
    harness += l + "\n";
  }
  const std::string top = testnet::makeTempDir();
  fs::create_directories(top + "/SOURCES");
  // rpm looks for the name after the "#/" in Source0, here oddnames-, the version and .tar.gz. The
  // xz tarball can be copied to that name because rpm recognizes compression by content, not by
  // ending.
  fs::copy_file(run.cwd + "/" + dir + "_" + version + ".orig.tar.xz", top + "/SOURCES/oddnames-" + version + ".tar.gz");
  testnet::writeFile(top + "/harness.spec", harness);
  // The directory exists but the file does not, so a touch of this path would succeed and be
  // noticed below.
  const std::string marker = testnet::makeTempDir() + "/ran";
  testnet::RunOptions o;
  o.env = {"MARKER=" + marker};
  // The macros a distribution would supply are defined on the command line. --nodeps lets the
  // build run where the Go packages it requires are not installed.
  auto built = testnet::runProgram({"rpmbuild", "-bb", "--nodeps", "-D", "_topdir " + top, "-D", "autorelease 1", "-D",
                                    "autochangelog %{nil}", "-D", "go_sys_gopath /usr/share/gocode",
                                    top + "/harness.spec"},
                                   o);
  ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
  EXPECT_FALSE(fs::exists(marker)) << "a file name ran a command:\n" << built.out << built.err;
  std::string rpm;
  // The package lies in a subdirectory named for its architecture, so the tree is searched instead
  // of building the path.
  for (const auto& f : testnet::listTree(top + "/RPMS")) {
    if (f.ends_with(".rpm")) rpm = top + "/RPMS/" + f;
  }
  // Only the plain README is installed as documentation; the two odd README names are absent.
  EXPECT_EQ(testnet::runProgram({"rpm", "-qp", "--docfiles", rpm}).out,
            "/usr/share/doc/" + dir + "-" + version + "/README\n");
  const std::string licenses = "/usr/share/licenses/" + dir + "-" + version + "/";
  EXPECT_EQ(testnet::runProgram({"rpm", "-qp", "--licensefiles", rpm}).out,
            licenses + "LICENSE\n" + licenses + "LICENSE-APACHE\n" + licenses + "LICENSES/MIT%(touch $MARKER).txt\n");
}

// What each failing step of the pipeline leaves in the current directory.
TEST(Pack, FailuresLeaveOnlyWhatTheyMustBehind) {
  REQUIRE_TESTNET();
  Tidewater t;
  Library lib("github.com/quarnel-demo/tideset");
  lib.repo.commit("Library", kFirstCommit);
  lib.repo.publish("github.com", "/quarnel-demo/tideset");

  // One failing run: what is there before, how its messages end and what is there after. A name
  // ending in "/" is a directory, and a directory must be listed before the files in it, since
  // they are created one at a time.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Files before;        // made in the current directory first ("x/" a directory)
    std::string errTail;  // the end of standard error
    Files after;
    size_t tmpEntries;  // what stays in TMPDIR
  };
  // tmpEntries shows how far a run got. A library name follows from the import path, so a taken
  // one is refused before the download and leaves 0 entries. A guessed program name is known only
  // once the source has been fetched and examined, so the temporary tarball is already there and
  // stays: 1 entry.
  const std::vector<Case> cases = {
      {"revision that does not exist",
       {"-git_revision", "nosuch", kGopkg},
       {},
       "# cd $TMP/pack-tmpN/src/github.com/quarnel-demo/tidewater; git checkout nosuch\n"
       "error: pathspec 'nosuch' did not match any file(s) known to git\n"
       "Could not create a tarball of the upstream source: go get: exit status 1\n",
       {},
       0},
      {"orig tarball cannot be written",
       {kGopkg},
       {"tidewater_1.1.0.orig.tar.gz/"},
       "Moving tempfile to \"tidewater_1.1.0.orig.tar.gz\"\n"
       "Could not rename orig tarball from \"$TMP/pack-tmpN\" to \"tidewater_1.1.0.orig.tar.gz\": "
       "create: open tidewater_1.1.0.orig.tar.gz: is a directory\n",
       {"tidewater_1.1.0.orig.tar.gz/"},
       1},
      // The name the guess chose is checked as the options check a name,
      // before anything is written: the packager's files stay as they were,
      // and so does the temporary tarball.
      {"guessed program name taken",
       {kGopkg},
       {"tidewater"},
       "defines a main package), use -type to override\n"
       "\"tidewater\" exists but is not a directory\n",
       {"tidewater"},
       1},
      {"guessed program name is an empty directory",
       {kGopkg},
       {"tidewater/", "tidewater_1.1.0.orig.tar.gz"},
       "defines a main package), use -type to override\n"
       "Output directory \"tidewater\" already exists, aborting\n",
       {"tidewater/", "tidewater_1.1.0.orig.tar.gz"},
       1},
      {"guessed program name holds the packager's files",
       {kGopkg},
       {"tidewater/", "tidewater/tidewater.spec", "tidewater_1.1.0.orig.tar.gz"},
       "defines a main package), use -type to override\n"
       "Output directory \"tidewater\" exists and is non-empty, aborting\n",
       {"tidewater/", "tidewater/tidewater.spec", "tidewater_1.1.0.orig.tar.gz"},
       1},
      {"guessed library name is an empty directory",
       {"github.com/quarnel-demo/tideset"},
       {"go-github-quarnel-demo-tideset/"},
       "Executing 'pack' command...\n"
       "Output directory \"go-github-quarnel-demo-tideset\" already exists, aborting\n",
       {"go-github-quarnel-demo-tideset/"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is made here, not by runQuarnel, so that it can be filled before the run
    // starts.
    std::string cwd = testnet::makeTempDir();
    for (const auto& f : c.before) {
      if (f.back() == '/') {
        fs::create_directory(cwd + "/" + f);
      } else {
        testnet::writeFile(cwd + "/" + f, "taken\n");
      }
    }
    std::vector<std::string> args = {"pack"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = testnet::runQuarnel(args, {.cwd = cwd});
    EXPECT_EQ(run.exitStatus, 1);
    std::string err = normalize(run, run.err);
    expectEndsWith(err, c.errTail);
    EXPECT_EQ(run.files(), c.after);
    // The file list compares names only. Reading the contents back shows that a file was not
    // replaced by another of the same name.
    for (const auto& f : c.before) {
      if (f.back() == '/') continue;
      EXPECT_EQ(testnet::readFile(cwd + "/" + f), "taken\n") << f << " was changed";
    }
    EXPECT_EQ(testnet::listTree(run.tmpDir).size(), c.tmpEntries) << "the workspace is always gone";
  }
}

// An output name that is a symbolic link, to a file or to nothing, outside
// the current directory: the run puts its new file in the link's place and
// never writes through it.
TEST(Pack, OutputNamesThatAreLinksAreReplacedNotWrittenThrough) {
  REQUIRE_TESTNET();
  Tidewater t;
  const std::string outside = testnet::makeTempDir();
  testnet::writeFile(outside + "/kept", "the packager's\n");
  // A run without links gives the tarball that the runs below must reproduce.
  auto plain = testnet::runQuarnel({"pack", kGopkg});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  // The first link leads to an existing file, whose contents would change if it were written
  // through. The second leads to nothing, and writing through it would create "absent".
  for (const std::string& target : {outside + "/kept", outside + "/absent"}) {
    SCOPED_TRACE(target);
    const std::string cwd = testnet::makeTempDir();
    fs::create_symlink(target, cwd + "/tidewater_1.1.0.orig.tar.gz");
    auto run = testnet::runQuarnel({"pack", kGopkg}, {.cwd = cwd});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.files(), (Files{"tidewater/", "tidewater/tidewater.spec", "tidewater_1.1.0.orig.tar.gz"}));
    // symlink_status looks at the name itself. Plain status would follow a link to "kept" and
    // report a regular file although the link was still there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cwd + "/tidewater_1.1.0.orig.tar.gz")));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary tarballs.
    EXPECT_TRUE(run.readFile("tidewater_1.1.0.orig.tar.gz") == plain.readFile("tidewater_1.1.0.orig.tar.gz"));
    EXPECT_EQ(testnet::listTree(outside), Files{"kept"});
    EXPECT_EQ(testnet::readFile(outside + "/kept"), "the packager's\n");
    EXPECT_EQ(testnet::listTree(run.tmpDir), Files{});
  }
}

// Outside imports on a hoster outside the table: the run ends after the
// package directory was made and removes it again, unless allowed.
TEST(Pack, DependencyOnAnUnknownHoster) {
  REQUIRE_TESTNET();
  Library lib("bitbucket.org/quarnel-demo/tideset");
  // Two packages on the same unknown host, so that the allowed run shows one warning for each
  // import and not one for each host.
  lib.repo.write("quill.go",
                 "package lib\n\nimport (\n\t_ \"code.quillmark.test/lib/fast\"\n\t_ \"code.quillmark.test/lib/slow\"\n)\n");
  lib.repo.commit("Library", kFirstCommit);
  lib.repo.tag("v0.3.0");
  lib.repo.publish("bitbucket.org", "/quarnel-demo/tideset");

  auto refused = testnet::runQuarnel({"pack", "bitbucket.org/quarnel-demo/tideset"});
  EXPECT_EQ(refused.exitStatus, 1);
  std::string err = normalize(refused, refused.err);
  const std::string tail =
      "Cleaning up directory \"$CWD/go-bitbucket-quarnel-demo-tideset\" due to error\n"
      "Cannot derive package name: unknown hoster \"code.quillmark.test\". See -help output for -allow_unknown_hoster\n";
  expectEndsWith(err, tail);
  // The tarball was moved into place before the dependency was refused. The cleanup removes only
  // the package directory, so the tarball stays.
  EXPECT_EQ(refused.files(), Files{"go-bitbucket-quarnel-demo-tideset_0.3.0.orig.tar.xz"});

  auto allowed = testnet::runQuarnel({"pack", "-allow_unknown_hoster", "bitbucket.org/quarnel-demo/tideset"});
  EXPECT_EQ(allowed.exitStatus, 0) << allowed.err;
  // The short host name drops the last label: code.quillmark.test becomes code.quillmark.
  const std::string warning = "WARNING: Using \"code.quillmark\" as canonical hostname for \"code.quillmark.test\". "
                              "If that is not okay, please file a bug against " QUARNEL_BINARY ".\n";
  // The joined text fixes the order: the tarball is moved, both imports are warned about, and only
  // then does the metadata lookup begin.
  EXPECT_NE(allowed.err.find("Moving tempfile to \"go-bitbucket-quarnel-demo-tideset_0.3.0.orig.tar.xz\"\n" + warning + warning +
                             "Could not determine description"),
            std::string::npos)
      << allowed.err;
  EXPECT_NE(allowed.readFile("go-bitbucket-quarnel-demo-tideset/go-bitbucket-quarnel-demo-tideset.spec")
                .find("BuildRequires:  go(code.quillmark.test/lib/fast)\nBuildRequires:  go(code.quillmark.test/lib/slow)\n"),
            std::string::npos);
}

// A repository that discovery announces for another version-control system
// is checked out with that system's command, then refused.
TEST(Pack, NonGitRepositoryIsRefused) {
  REQUIRE_TESTNET();
  std::string bin = testnet::makeTempDir();
  // The stand-in makes the checkout directory, its last argument.
  testnet::writeFile(bin + "/hg", "#!/bin/sh\nfor last; do :; done\nmkdir -p \"$last\" && touch \"$last/go.mod\"\n");
  ::chmod((bin + "/hg").c_str(), 0755);
  testnet::serveGoImport("vanity.test/tides", "vanity.test/tides", "hg", "https://vanity.test/hg/tides");

  auto run = testnet::runQuarnel({"pack", "-allow_unknown_hoster", "vanity.test/tides"}, {.pathPrefix = bin});

  EXPECT_EQ(run.exitStatus, 1);
  // The refusal comes after the "Downloading" line: the checkout has to succeed first, and only
  // then is it found not to be a git repository.
  EXPECT_EQ(normalize(run, run.err),
            "Executing 'pack' command...\n"
            "WARNING: Using \"vanity\" as canonical hostname for \"vanity.test\". If that is not okay, please file a "
            "bug against " QUARNEL_BINARY ".\n"
            "Downloading \"vanity.test/tides/...\"\n"
            "Could not create a tarball of the upstream source: not a git repository; This program currently only "
            "supports git\n");
  EXPECT_EQ(run.files(), Files{});
  EXPECT_EQ(testnet::listTree(run.tmpDir), Files{});
}

// A tag whose version would put a "/" into the tarball name ends the run
// before anything is written to the current directory.
TEST(Pack, VersionWithASlashIsRefused) {
  REQUIRE_TESTNET();
  Library lib("bitbucket.org/quarnel-demo/tideset");
  lib.repo.commit("Library", kFirstCommit);
  // Git allows a "/" in a tag. In a file name it would split the tarball's name, making the part
  // up to "1.0" a directory that does not exist.
  lib.repo.tag("1.0/rc");
  lib.repo.publish("bitbucket.org", "/quarnel-demo/tideset");

  auto run = testnet::runQuarnel({"pack", "bitbucket.org/quarnel-demo/tideset"});

  EXPECT_EQ(run.exitStatus, 1);
  std::string err = normalize(run, run.err);
  const std::string tail = "Version \"1.0/rc\" contains \"/\" and cannot name the orig tarball, aborting\n";
  expectEndsWith(err, tail);
  // Not even the tarball is left, unlike in DependencyOnAnUnknownHoster: the version is checked
  // before the tarball is moved here.
  EXPECT_EQ(run.files(), Files{});
}

}  // namespace
