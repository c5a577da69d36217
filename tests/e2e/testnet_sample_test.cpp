// Proves the test network: a clone over HTTPS from a fixture repository on
// github.com and an API answer from api.github.com, both seen by the server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

// A run of the real binary inside the network: exit status, masked log
// lines and the files it leaves.
TEST(TestNetwork, RunsTheBinary) {
  REQUIRE_TESTNET();
  auto run = testnet::runQuarnel({"help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
  EXPECT_EQ(run.files(), std::vector<std::string>{});
}

TEST(TestNetwork, MasksTimestampsAtLineStartsOnly) {
  EXPECT_EQ(testnet::maskTimestamps("2024/01/02 03:04:05 Done!\n"
                                    "plain 2024/01/02 03:04:05 kept\n"
                                    "2024/01/02 03:04:05 last"),
            "Done!\nplain 2024/01/02 03:04:05 kept\nlast");
}

}  // namespace
