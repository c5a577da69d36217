// Proves the test network: a clone over HTTPS from a fixture repository on
// github.com and an API answer from api.github.com, both seen by the server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "platform/http.h"
#include "testnet.h"

namespace {

TEST(TestNetwork, ClonesFromGitHubAndReadsTheApi) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  repo.write("go.mod", "module github.com/owner/repo\n\ngo 1.19\n");
  repo.write("hello.go", "package hello\n");
  std::string hash = repo.commit("First commit", 1600000000);
  repo.tag("v1.0.0");
  repo.publish("github.com", "/owner/repo");
  testnet::serveGitHubRepo({.owner = "owner", .repo = "repo", .description = "A test repository"});

  std::string clone = testnet::makeTempDir() + "/clone";
  repo.git({"clone", "-q", "https://github.com/owner/repo", clone});
  EXPECT_EQ(testnet::readFile(clone + "/hello.go"), "package hello\n");
  testnet::FixtureRepo check;
  EXPECT_EQ(check.git({"-C", clone, "log", "-1", "--format=%H %ct %D"}),
            hash + " 1600000000 HEAD -> main, tag: v1.0.0, origin/main, origin/HEAD\n");

  auto res = quarnel::httpGet({.url = "https://api.github.com/repos/owner/repo"});
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->statusText, "200 OK");
  EXPECT_EQ(res->header("cache-control"), "private, max-age=60, s-maxage=60");
  EXPECT_EQ(nlohmann::json::parse(res->body)["description"], "A test repository");

  std::vector<std::string> seen;
  for (const auto& r : testnet::requests()) seen.push_back(r.method + " " + r.host + " " + r.target);
  ASSERT_GE(seen.size(), 3u);
  // Dumb HTTP: the smart probe first, then plain files of the bare repository.
  EXPECT_EQ(seen.front(), "GET github.com /owner/repo/info/refs?service=git-upload-pack");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "GET github.com /owner/repo/objects/info/packs"), seen.end());
  EXPECT_EQ(seen.back(), "GET api.github.com /repos/owner/repo");
}

TEST(TestNetwork, RunsTheBinary) {
  REQUIRE_TESTNET();
  auto run = testnet::runQuarnel({"help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.files(), std::vector<std::string>{});
}

// What a run sees: stand-ins first on PATH, a terminal when asked for one
// (bytes as written, no "\r\n" for "\n"), its own TMPDIR and HOME, the test
// CA, extra and removed variables; what it leaves behind.
TEST(TestNetwork, RunsAProgramAsAsked) {
  REQUIRE_TESTNET();
  std::string bin = testnet::makeTempDir();
  testnet::writeFile(bin + "/stand-in",
                     "#!/bin/sh\n"
                     "if [ -t 1 ]; then echo tty; else echo pipe; fi\n"
                     "echo \"2024/01/02 03:04:05 log line\" >&2\n"
                     "echo \"extra=$EXTRA unset=${GIT_SSL_CAINFO-none} cert=$SSL_CERT_FILE\" >&2\n"
                     "test \"$TMPDIR\" != \"\" && test -d \"$TMPDIR\" && test -f \"$HOME/.gitconfig\" || exit 3\n"
                     "mkdir -p made/sub && printf x > made/sub/file && exit 7\n");
  ASSERT_EQ(::chmod((bin + "/stand-in").c_str(), 0755), 0);

  struct Case {
    bool tty;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{true, "tty\n"}, {false, "pipe\n"}}) {
    auto run = testnet::runProgram({"stand-in"}, {.env = {"EXTRA=1"},
                                                  .unset = {"GIT_SSL_CAINFO"},
                                                  .pathPrefix = bin,
                                                  .stdoutTty = c.tty});
    EXPECT_EQ(run.exitStatus, 7);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "log line\nextra=1 unset=none cert=" + testnet::caFile() + "\n");
    EXPECT_EQ(run.files(), (std::vector<std::string>{"made/", "made/sub/", "made/sub/file"}));
    EXPECT_EQ(run.readFile("made/sub/file"), "x");
  }
}

TEST(TestNetwork, MasksTimestampsAtLineStartsOnly) {
  EXPECT_EQ(testnet::maskTimestamps("2024/01/02 03:04:05 Done!\n"
                                    "plain 2024/01/02 03:04:05 kept\n"
                                    "2024/01/02 03:04:05 last"),
            "Done!\nplain 2024/01/02 03:04:05 kept\nlast");
}

}  // namespace
