// Where `quarnel outdated` gets a repository's refs: over HTTPS by itself
// (the smart protocol, version 2 or 0, served by git's own http-backend;
// static hosting; a redirect), or from `git ls-remote` where git must
// decide (credentials asked for, a URL the git configuration rewrites).
// Whichever way the refs came, the table is the same one; a stand-in git
// on the PATH records which git commands ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testnet.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1767225600;  // 2026-01-01 00:00:00 UTC

enum class Served { smartV2, smartV0, dumb, redirectedV2, unauthorized, rewrittenByGit };

struct Case {
  const char* name;
  Served served;
  bool runsLsRemote;  // whether git ls-remote lists the refs
};

// A directory with a stand-in git that logs its arguments and runs the real one.
std::string gitRecorder(const std::string& log) {
  const std::string dir = testnet::makeTempDir();
  testnet::writeFile(dir + "/git", "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexec /usr/bin/git \"$@\"\n");
  std::filesystem::permissions(dir + "/git", std::filesystem::perms::owner_all);
  return dir;
}

void writePackage(const std::string& cwd, const std::string& dir, const std::string& gopkg,
                  const std::string& versionLines) {
  std::filesystem::create_directories(cwd + "/" + dir);
  testnet::writeFile(cwd + "/" + dir + "/" + dir + ".spec",
                     "%define go_import_path  " + gopkg + "\n\nName:           " + dir + "\nVersion:        " +
                         versionLines + "\nRelease:        %autorelease\n");
}

// Serves `repo` as github.com/quarnel-out/<name> the way the case says.
void serve(testnet::FixtureRepo& repo, const std::string& name, Served served) {
  const std::string path = "/quarnel-out/" + name;
  switch (served) {
    case Served::smartV2: repo.publishSmart("github.com", path); break;
    case Served::smartV0: repo.publishSmart("github.com", path, false); break;
    case Served::dumb: repo.publish("github.com", path); break;
    case Served::redirectedV2:
      // Only the first request is redirected; the ls-refs command goes to
      // where it led.
      repo.publishSmart("mirror.test", "/moved/" + name);
      testnet::serve("github.com", path + "/info/refs?service=git-upload-pack",
                     testnet::redirectTo("https://mirror.test/moved/" + name + "/info/refs?service=git-upload-pack"));
      break;
    case Served::unauthorized:
      repo.publishSmart("github.com", path);
      testnet::serveFunc("github.com", path + "/info/refs", [](const testnet::Request&) {
        testnet::Response res;
        res.status = 401;
        res.headers = {{"WWW-Authenticate", "Basic realm=\"forge\""}};
        return res;
      });
      break;
    case Served::rewrittenByGit: repo.publishSmart("mirror.test", "/rewritten/" + name); break;
  }
}

TEST(OutdatedRefs, TheSameTableWhicheverWayTheRefsCame) {
  REQUIRE_TESTNET();
  const std::vector<Case> cases = {
      {"smart-v2", Served::smartV2, false},          {"smart-v0", Served::smartV0, false},
      {"dumb", Served::dumb, false},                 {"redirected", Served::redirectedV2, false},
      {"rewritten", Served::rewrittenByGit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    testnet::FixtureRepo repo;
    repo.write("go.mod", "module github.com/quarnel-out/" + std::string(c.name) + "\n\ngo 1.19\n");
    repo.write("f.go", "package x\n");
    repo.commit("one", kStart + kDay);
    repo.tag("v1.0.0");
    repo.write("f.go", "package x\n// two\n");
    repo.commit("two", kStart + 2 * kDay);
    repo.annotatedTag("v1.1.0", "v1.1.0", kStart + 2 * kDay);
    repo.tag("v1.2.0-rc.1");
    const std::string head = repo.commit("three", kStart + 3 * kDay);
    serve(repo, c.name, c.served);

    const std::string cwd = testnet::makeTempDir(), log = testnet::makeTempDir() + "/git.log";
    const std::string gopkg = "github.com/quarnel-out/" + std::string(c.name);
    writePackage(cwd, "rel", gopkg, "1.0.0");
    writePackage(cwd, "pre", gopkg, "1.1.0.20260102+git0123abc");
    std::vector<std::string> env;
    if (c.served == Served::rewrittenByGit) {
      env = {"GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=url.https://mirror.test/rewritten/.insteadOf",
             "GIT_CONFIG_VALUE_0=https://github.com/quarnel-out/"};
    }
    auto run = testnet::runQuarnel({"outdated", "-jobs", "1", "rel", "pre"},
                                   {.env = env, .pathPrefix = gitRecorder(log), .cwd = cwd});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out,
              "PACKAGE  CURRENT                    NEWEST               STATUS\n"
              "rel      1.0.0                      1.1.0                newer release\n"
              "pre      1.1.0.20260102+git0123abc  commit " + head.substr(0, 12) + "  newer commits\n");
    EXPECT_EQ(run.err, "Executing 'outdated' command...\n");
    const std::string gitRuns = testnet::readFile(log);
    EXPECT_EQ(gitRuns.find("ls-remote") != std::string::npos, c.runsLsRemote) << gitRuns;
    EXPECT_EQ(gitRuns.find("config -z -l"), 0u) << "the configuration is read first, once: " << gitRuns;
    EXPECT_EQ(gitRuns.find("config -z -l", 1), std::string::npos) << gitRuns;
    if (c.runsLsRemote) continue;

    // One connection for the run, and the tags (and HEAD only for the
    // prerelease) asked for by name where the server speaks version 2.
    std::set<int> ports;
    std::vector<std::string> lsRefs;
    for (const auto& r : testnet::requests()) {
      if (r.host == "github.com" || r.host == "mirror.test") ports.insert(r.remotePort);
      if (r.method == "POST") lsRefs.push_back(r.body);
    }
    EXPECT_LE(ports.size(), c.served == Served::redirectedV2 ? 2u : 1u);
    if (c.served == Served::smartV2 || c.served == Served::redirectedV2) {
      const std::string tags = "0014command=ls-refs\n", prefix = "001aref-prefix refs/tags/\n";
      ASSERT_EQ(lsRefs.size(), 2u);
      EXPECT_TRUE(lsRefs[0].starts_with(tags) && lsRefs[0].find(prefix) != std::string::npos) << lsRefs[0];
      EXPECT_EQ(lsRefs[0].find("ref-prefix HEAD"), std::string::npos) << "a release needs no HEAD";
      EXPECT_NE(lsRefs[1].find("0014ref-prefix HEAD\n"), std::string::npos) << lsRefs[1];
    } else {
      EXPECT_EQ(lsRefs.size(), 0u);
    }
  }
}

// A 401 is git's to answer (it has the user's credential helper): with no
// prompt allowed it fails as it always did, word for word.
TEST(OutdatedRefs, CredentialsAskedForFallBackToGit) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  repo.write("go.mod", "module github.com/quarnel-out/private\n");
  repo.commit("one", kStart);
  repo.tag("v1.0.0");
  serve(repo, "private", Served::unauthorized);
  const std::string cwd = testnet::makeTempDir(), log = testnet::makeTempDir() + "/git.log";
  writePackage(cwd, "private", "github.com/quarnel-out/private", "1.0.0");

  auto run = testnet::runQuarnel({"outdated", "private"}, {.pathPrefix = gitRecorder(log), .cwd = cwd});

  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.out,
            "PACKAGE  CURRENT  NEWEST  STATUS\n"
            "private  1.0.0    -       failed: git ls-remote: could not read Username for 'https://github.com': "
            "terminal prompts disabled\n");
  EXPECT_NE(testnet::readFile(log).find("ls-remote"), std::string::npos);
}

// An empty repository (served every way) has neither tags nor HEAD; a
// repository with thousands of branches and pull refs lists its tags the
// same over version 2 (asked by prefix) and version 0 (everything sent).
TEST(OutdatedRefs, EmptyRepositoriesAndManyRefsOutsideTheTags) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo empty;
  const std::string emptyBare = testnet::makeTempDir() + "/empty.git";
  empty.git({"init", "-q", "--bare", emptyBare});
  testnet::serveSmartGitRepo("github.com", "/quarnel-out/empty-v2", emptyBare);
  testnet::serveSmartGitRepo("github.com", "/quarnel-out/empty-v0", emptyBare, false);
  empty.git({"-C", emptyBare, "update-server-info"});
  testnet::serveGitRepo("github.com", "/quarnel-out/empty-dumb", emptyBare);

  testnet::FixtureRepo busy;
  busy.write("go.mod", "module github.com/quarnel-out/busy\n");
  const std::string commit = busy.commit("one", kStart);
  busy.tag("v1.0.0");
  busy.tag("v1.4.0");
  // Branches and pull refs beside the tags, packed into the served copy.
  const std::string busyBare = testnet::makeTempDir() + "/busy.git";
  busy.git({"clone", "-q", "--bare", busy.dir(), busyBare});
  // Appended out of order: the file no longer claims to be sorted.
  std::string packed = testnet::readFile(busyBare + "/packed-refs");
  if (auto sorted = packed.find(" sorted"); sorted != std::string::npos && sorted < packed.find('\n')) {
    packed.erase(sorted, 7);
  }
  for (int i = 0; i < 3000; ++i) {
    packed += commit + " refs/heads/topic-" + std::to_string(i) + "\n";
    packed += commit + " refs/pull/" + std::to_string(i) + "/head\n";
  }
  testnet::writeFile(busyBare + "/packed-refs", packed);
  testnet::serveSmartGitRepo("github.com", "/quarnel-out/busy-v0", busyBare, false);
  testnet::serveSmartGitRepo("github.com", "/quarnel-out/busy-v2", busyBare);

  const std::string cwd = testnet::makeTempDir();
  std::vector<std::string> args = {"outdated", "-jobs", "2"};
  for (std::string way : {"v2", "v0", "dumb"}) {
    writePackage(cwd, "empty-" + way, "github.com/quarnel-out/empty-" + way, "1.0.0");
    writePackage(cwd, "esnap-" + way, "github.com/quarnel-out/empty-" + way,
                 "0.git20260102.abc1234\n%define commit_id abc1234");
    args.push_back("empty-" + way);
    args.push_back("esnap-" + way);
  }
  writePackage(cwd, "busy-v0", "github.com/quarnel-out/busy-v0", "1.0.0");
  writePackage(cwd, "busy-v2", "github.com/quarnel-out/busy-v2", "1.0.0");
  args.push_back("busy-v0");
  args.push_back("busy-v2");

  auto run = testnet::runQuarnel(args, {.cwd = cwd});

  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.out,
            "PACKAGE     CURRENT                NEWEST  STATUS\n"
            "empty-v2    1.0.0                  -       up to date\n"
            "esnap-v2    0.git20260102.abc1234  -       failed: the repository has no default branch\n"
            "empty-v0    1.0.0                  -       up to date\n"
            "esnap-v0    0.git20260102.abc1234  -       failed: the repository has no default branch\n"
            "empty-dumb  1.0.0                  -       up to date\n"
            "esnap-dumb  0.git20260102.abc1234  -       failed: the repository has no default branch\n"
            "busy-v0     1.0.0                  1.4.0   newer release\n"
            "busy-v2     1.0.0                  1.4.0   newer release\n")
      << run.err;
}

}  // namespace
