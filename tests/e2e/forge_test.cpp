// Whole runs of `quarnel pack` for modules that live on the forges beside
// GitHub: GitLab, Codeberg (Forgejo), Bitbucket and SourceHut. The forge
// answers as the real services do (shapes from their API documentation);
// the spec file is compared with a golden file, the metadata log lines
// whole, and the requests show which host saw what.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

using nlohmann::json;
using tidewater::kFirstCommit;

std::string goldenPath(const std::string& name) {
  return std::string(QUARNEL_E2E_GOLDEN_DIR) + "/pack/" + name;
}

void expectGolden(const std::string& actual, const std::string& name) {
  if (const char* update = std::getenv("QUARNEL_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    testnet::writeFile(goldenPath(name), actual);
    return;
  }
  EXPECT_EQ(actual, testnet::readFile(goldenPath(name))) << "golden " << name;
}

testnet::Response jsonAnswer(const json& body) {
  return {.body = body.dump(), .contentType = "application/json"};
}

// The log from the tarball's new name on: what the spec writer reported.
std::string metadataLog(const std::string& err) {
  size_t at = err.find("Moving tempfile to ");
  if (at == std::string::npos) return err;
  return err.substr(err.find('\n', at) + 1);
}

struct ForgeCase {
  std::string name;
  std::string gopkg;
  std::string host;       ///< where the repository is published
  std::string repoPath;   ///< its path there
  std::string tag;
  std::string archive;    ///< path of the release archive on `host`, "" when the hoster has none
  std::string archivePrefix;
  std::function<void(testnet::FixtureRepo&)> serveForge;
  std::string log;        ///< metadataLog of the run
  std::string apiHost;    ///< the host the forge's lookups go to
};

std::vector<ForgeCase> forgeCases() {
  const std::string readme = "README.md";
  return {
      {"gitlab", "gitlab.com/quarnel-demo/tidewater", "gitlab.com", "/quarnel-demo/tidewater", "v1.1.0",
       "/quarnel-demo/tidewater/-/archive/v1.1.0/tidewater-v1.1.0.tar.gz", "tidewater-v1.1.0",
       [](testnet::FixtureRepo& repo) {
         testnet::serveGoImport("gitlab.com/quarnel-demo/tidewater", "gitlab.com/quarnel-demo/tidewater", "git",
                                "https://gitlab.com/quarnel-demo/tidewater.git");
         testnet::serve("gitlab.com", "/api/v4/projects/quarnel-demo%2Ftidewater?license=true",
                        jsonAnswer({{"id", 4711},
                                    {"description", "Tide tables for European harbours "},
                                    {"default_branch", "main"},
                                    {"web_url", "https://gitlab.com/quarnel-demo/tidewater"},
                                    {"path_with_namespace", "quarnel-demo/tidewater"},
                                    {"readme_url", "https://gitlab.com/quarnel-demo/tidewater/-/blob/main/README.md"},
                                    {"license", {{"key", "apache-2.0"}, {"name", "Apache License 2.0"},
                                                 {"nickname", nullptr}}}}));
         testnet::serve("gitlab.com", "/api/v4/projects/quarnel-demo%2Ftidewater/repository/files/README.md/raw?ref=main",
                        {.body = testnet::readFile(repo.dir() + "/README.md")});
       },
       "",
       "gitlab.com"},
      {"codeberg", "codeberg.org/quarnel-demo/tidewater", "codeberg.org", "/quarnel-demo/tidewater", "1.1.0",
       "/quarnel-demo/tidewater/archive/1.1.0.tar.gz", "tidewater",
       [](testnet::FixtureRepo& repo) {
         testnet::serveGoImport("codeberg.org/quarnel-demo/tidewater", "codeberg.org/quarnel-demo/tidewater", "git",
                                "https://codeberg.org/quarnel-demo/tidewater.git");
         testnet::serve("codeberg.org", "/api/v1/repos/quarnel-demo/tidewater",
                        jsonAnswer({{"name", "tidewater"},
                                    {"full_name", "quarnel-demo/tidewater"},
                                    {"description", "Tide tables for European harbours"},
                                    {"default_branch", "main"},
                                    {"html_url", "https://codeberg.org/quarnel-demo/tidewater"},
                                    {"empty", false},
                                    {"archived", false},
                                    {"licenses", {"MIT"}}}));
         testnet::serve("codeberg.org", "/api/v1/repos/quarnel-demo/tidewater/raw/README.md?ref=main",
                        {.body = testnet::readFile(repo.dir() + "/README.md")});
       },
       "",
       "codeberg.org"},
      // Bitbucket makes no release archives: the orig tarball is made here.
      {"bitbucket", "bitbucket.org/quarnel-demo/tidewater", "bitbucket.org", "/quarnel-demo/tidewater", "v1.1.0", "",
       "",
       [](testnet::FixtureRepo& repo) {
         testnet::serve("api.bitbucket.org", "/2.0/repositories/quarnel-demo/tidewater",
                        jsonAnswer({{"full_name", "quarnel-demo/tidewater"},
                                    {"description", "Tide tables for European harbours"},
                                    {"is_private", false},
                                    {"mainbranch", {{"name", "main"}, {"type", "branch"}}},
                                    {"links", {{"html", {{"href", "https://bitbucket.org/quarnel-demo/tidewater"}}}}}}));
         testnet::serve("api.bitbucket.org", "/2.0/repositories/quarnel-demo/tidewater/src/main/README",
                        {.status = 404,
                         .body = R"({"type": "error", "error": {"message": "No such file or directory: README"}})",
                         .contentType = "application/json"});
         testnet::serve("api.bitbucket.org", "/2.0/repositories/quarnel-demo/tidewater/src/main/README.md",
                        {.body = testnet::readFile(repo.dir() + "/README.md")});
       },
       "",
       "api.bitbucket.org"},
      {"sourcehut", "git.sr.ht/~quarnel-demo/tidewater", "git.sr.ht", "/~quarnel-demo/tidewater", "v1.1.0",
       "/~quarnel-demo/tidewater/archive/v1.1.0.tar.gz", "tidewater-v1.1.0",
       [](testnet::FixtureRepo& repo) {
         testnet::serveGoImport("git.sr.ht/~quarnel-demo/tidewater", "git.sr.ht/~quarnel-demo/tidewater", "git",
                                "https://git.sr.ht/~quarnel-demo/tidewater");
         testnet::serve("git.sr.ht", "/~quarnel-demo/tidewater/blob/HEAD/README.md",
                        {.body = testnet::readFile(repo.dir() + "/README.md")});
       },
       "Could not determine description for \"git.sr.ht/~quarnel-demo/tidewater\": "
       "git.sr.ht gives no description without a token\n",
       "git.sr.ht"},
  };
}

// Requests of the forge's lookups: the API of the three with one, the
// README tries on SourceHut.
bool isLookup(const ForgeCase& c, const testnet::Request& r) {
  if (r.host != c.apiHost) return false;
  if (c.name == "sourcehut") return r.path.find("/blob/") != std::string::npos;
  return c.name == "bitbucket" || r.path.rfind("/api/", 0) == 0;
}

TEST(Forge, ModulesOffGitHubGetTheirForgesMetadataAndAddresses) {
  REQUIRE_TESTNET();
  for (const auto& c : forgeCases()) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    testnet::FixtureRepo repo;
    tidewater::addFiles(repo, c.gopkg);
    repo.commit("Initial import", kFirstCommit);
    repo.tag(c.tag);
    repo.publish(c.host, c.repoPath);
    if (!c.archive.empty()) tidewater::serveArchive(repo, c.host, c.archive, c.tag, c.archivePrefix);
    c.serveForge(repo);

    auto run = testnet::runQuarnel({"pack", c.gopkg});

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(metadataLog(run.err), c.log + "Nothing to do for program package.\nDone!\n");
    expectGolden(run.readFile("tidewater/tidewater.spec"), "forge-" + c.name + ".spec");
    std::set<int> connections;
    size_t lookups = 0;
    for (const auto& r : testnet::requests()) {
      EXPECT_NE(r.host, "api.github.com") << "a module off GitHub asks nothing of GitHub";
      if (!isLookup(c, r)) continue;
      ++lookups;
      connections.insert(r.remotePort);
    }
    EXPECT_GE(lookups, 2u);
    EXPECT_EQ(connections.size(), 1u) << "the lookups of one host share one connection";
  }
}

}  // namespace
