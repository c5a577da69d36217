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

#include "platform/process.h"
#include "run_checks.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

using nlohmann::json;
using tidewater::kFirstCommit;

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
  std::vector<std::string> tokenEnv{};  ///< the forge's credentials in the environment
  std::string credentialHeader{};       ///< the header that carries them (lower case)
  std::string credentialValue{};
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
       "gitlab.com",
       {"GITLAB_TOKEN=glpat-s3cret"},
       "private-token",
       "glpat-s3cret"},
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
       "codeberg.org",
       {"CODEBERG_TOKEN=cb-s3cret"},
       "authorization",
       "token cb-s3cret"},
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
       "api.bitbucket.org",
       {"BITBUCKET_USERNAME=packager", "BITBUCKET_APP_PASSWORD=bb-s3cret"},
       "authorization",
       "Basic cGFja2FnZXI6YmItczNjcmV0"},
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
// The Source0 line as rpm expands it, "" without rpmspec.
std::string expandedSource0(const testnet::RunResult& run, const std::string& spec) {
  if (!quarnel::lookPath("rpmspec")) return "";
  auto parsed = testnet::runProgram({"rpmspec", "-D", "autorelease 1", "-D", "autochangelog %{nil}", "-P",
                                     run.cwd + "/" + spec});
  size_t at = parsed.out.find("\nSource0:");
  if (parsed.exitStatus != 0 || at == std::string::npos) return "rpmspec failed: " + parsed.err;
  size_t begin = parsed.out.find_first_not_of(' ', at + 9);
  return parsed.out.substr(begin, parsed.out.find('\n', begin) - begin);
}

// What rpm fetches for Source0: the very archive the run downloaded, or
// the orig tarball it left beside the package directory.
std::string sourceTheRunUsed(const testnet::RunResult& run) {
  const std::string downloading = "Downloading https://";
  size_t at = run.err.find(downloading);
  if (at != std::string::npos) {
    size_t begin = at + std::string("Downloading ").size();
    return run.err.substr(begin, run.err.find('\n', begin) - begin) + "#/tidewater-1.1.0.tar.gz";
  }
  for (const auto& f : run.files()) {
    if (f.find(".orig.tar.") != std::string::npos) return f;
  }
  return "";
}

bool isLookup(const ForgeCase& c, const testnet::Request& r) {
  if (r.host != c.apiHost) return false;
  if (c.name == "sourcehut") return r.path.find("/blob/") != std::string::npos;
  return c.name == "bitbucket" || r.path.rfind("/api/", 0) == 0;
}

// Each forge once without credentials and once with its own (where it has
// any): the same spec file, and the credentials only on its lookups, never
// on the discovery, clone or archive requests, never in the output.
TEST(Forge, ModulesOffGitHubGetTheirForgesMetadataAndAddresses) {
  REQUIRE_TESTNET();
  for (const auto& c : forgeCases()) {
    for (bool withCredentials : {false, true}) {
      if (withCredentials && c.tokenEnv.empty()) continue;
      SCOPED_TRACE(c.name + (withCredentials ? " with credentials" : ""));
      testnet::reset();
      testnet::FixtureRepo repo;
      tidewater::addFiles(repo, c.gopkg);
      repo.commit("Initial import", kFirstCommit);
      repo.tag(c.tag);
      repo.publish(c.host, c.repoPath);
      if (!c.archive.empty()) tidewater::serveArchive(repo, c.host, c.archive, c.tag, c.archivePrefix);
      c.serveForge(repo);

      testnet::RunOptions options;
      if (withCredentials) options.env = c.tokenEnv;
      auto run = testnet::runQuarnel({"pack", c.gopkg}, options);

      ASSERT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(metadataLog(run.err), c.log + "Nothing to do for program package.\nDone!\n");
      e2e::expectGolden(run.readFile("tidewater/tidewater.spec"), "pack/forge-" + c.name + ".spec");
      if (std::string source0 = expandedSource0(run, "tidewater/tidewater.spec"); !source0.empty()) {
        EXPECT_EQ(source0, sourceTheRunUsed(run));
      }
      if (withCredentials) {
        EXPECT_EQ(run.err.find(c.credentialValue), std::string::npos);
        EXPECT_EQ(run.out.find(c.credentialValue), std::string::npos);
      }
      std::set<int> connections;
      size_t lookups = 0;
      for (const auto& r : testnet::requests()) {
        EXPECT_NE(r.host, "api.github.com") << "a module off GitHub asks nothing of GitHub";
        bool lookup = isLookup(c, r);
        std::string expected = lookup && withCredentials ? c.credentialValue : "";
        EXPECT_EQ(r.header("authorization") + r.header("private-token"), expected) << r.host << r.target;
        if (!lookup) continue;
        ++lookups;
        connections.insert(r.remotePort);
      }
      EXPECT_GE(lookups, 2u);
      EXPECT_EQ(connections.size(), 1u) << "the lookups of one host share one connection";
    }
  }
}

// A module on GitLab whose discovery page names a GitHub repository too:
// GitHub's metadata, the forge asked nothing, and the spec writer's four
// lookups find the repository with four discovery requests, the forge
// choice sharing the description's.
TEST(Forge, ModuleGitHubKnowsTooGetsGitHubsMetadata) {
  REQUIRE_TESTNET();
  const std::string gopkg = "gitlab.com/quarnel-demo/tidewater";
  testnet::FixtureRepo repo;
  tidewater::addFiles(repo, gopkg);
  repo.commit("Initial import", kFirstCommit);
  repo.tag("v1.1.0");
  repo.publish("gitlab.com", "/quarnel-demo/tidewater");
  tidewater::serveArchive(repo, "gitlab.com", "/quarnel-demo/tidewater/-/archive/v1.1.0/tidewater-v1.1.0.tar.gz",
                          "v1.1.0", "tidewater-v1.1.0");
  testnet::serveGoImport(gopkg, gopkg, "git", "https://gitlab.com/quarnel-demo/tidewater.git",
                         {"<meta name=\"go-source\" content=\"" + gopkg +
                          " _ https://github.com/quarnel-demo/tidewater/tree/main{/dir} _\">"});
  tidewater::serveMetadata(repo);

  auto run = testnet::runQuarnel({"pack", gopkg});

  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(metadataLog(run.err), "Nothing to do for program package.\nDone!\n");
  const std::string discovery = "gitlab.com/quarnel-demo/tidewater?go-get=1";
  const std::string api = "api.github.com/repos/quarnel-demo/tidewater";
  std::vector<std::string> metadataRequests;
  bool afterArchive = false;
  int discoveries = 0;
  for (const auto& r : testnet::requests()) {
    if (r.host + r.target == discovery) ++discoveries;
    EXPECT_NE(r.path.rfind("/api/", 0), 0u) << r.host << r.target;
    if (r.path.find("/-/archive/") != std::string::npos) afterArchive = true;
    if (afterArchive && r.path.find("/-/archive/") == std::string::npos) {
      metadataRequests.push_back(r.host + r.target);
    }
  }
  // The page the options' resolution read serves the clone and every
  // lookup: one discovery request in the whole run.
  EXPECT_EQ(metadataRequests, (std::vector<std::string>{api, api + "/readme", api + "/license"}));
  EXPECT_EQ(discoveries, 1);
  std::string spec = run.readFile("tidewater/tidewater.spec");
  EXPECT_NE(spec.find("\nURL:            https://github.com/quarnel-demo/tidewater\n"), std::string::npos) << spec;
}

// A repository on a host outside the forge table: no API request anywhere,
// the placeholders as before.
TEST(Forge, UnknownHostGetsNoApiRequest) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  tidewater::addFiles(repo, "vanity.test/tidewater");
  repo.commit("Initial import", kFirstCommit);
  repo.tag("v1.1.0");
  repo.publish("git.example.test", "/tidewater");
  testnet::serveGoImport("vanity.test/tidewater", "vanity.test/tidewater", "git", "https://git.example.test/tidewater");

  auto run = testnet::runQuarnel({"pack", "-allow_unknown_hoster", "vanity.test/tidewater"}, {.env = {"GITLAB_TOKEN=glpat-s3cret"}});

  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string notOnGitHub = "find GitHub owner repo: \"vanity.test/tidewater\" is not on GitHub\n";
  EXPECT_EQ(metadataLog(run.err),
            "Could not determine description for \"vanity.test/tidewater\": find GitHub repo: " + notOnGitHub +
                "Could not determine long description for \"vanity.test/tidewater\": find github repo: " +
                notOnGitHub + "Could not determine license for \"vanity.test/tidewater\": find GitHub repo: " +
                notOnGitHub + "Nothing to do for program package.\nDone!\n");
  for (const auto& r : testnet::requests()) {
    EXPECT_TRUE(r.host == "vanity.test" || r.host == "git.example.test") << r.host << r.target;
    EXPECT_EQ(r.header("private-token"), "") << r.host << r.target;
  }
  std::string spec = run.readFile("tidewater/tidewater.spec");
  EXPECT_NE(spec.find("\nURL:            https://github.com/TODO/TODO\n"), std::string::npos) << spec;
}

}  // namespace
