// Proves the test network: a clone over HTTPS from a fixture repository on
// github.com and an API answer from api.github.com, both seen by the server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <sys/stat.h>

#include "platform/http.h"
#include "testnet.h"

namespace {

// Tries the scripted network from the client's side: a test sets up routes or fixture
// repositories, sends real requests through git, quarnel::httpGet or a child program, and compares
// the answers and, in places, the server's record of requests. Tests that use the network begin
// with REQUIRE_TESTNET(), which returns from the test before any fixture is made. Routes and
// records are shared state of the server, so fixtures have to be served before the request that
// needs them.
TEST(TestNetwork, ClonesFromGitHubAndReadsTheApi) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  repo.write("go.mod", "module github.com/owner/repo\n\ngo 1.19\n");
  repo.write("hello.go", "package hello\n");
  // The fixed time comes back as %ct in the log check below, and the returned hash as %H.
  std::string hash = repo.commit("First commit", 1600000000);
  repo.tag("v1.0.0");
  // Publishing takes a bare clone of the repository as it is now, so the commit and the tag have
  // to exist before it.
  repo.publish("github.com", "/owner/repo");
  testnet::serveGitHubRepo({.owner = "owner", .repo = "repo", .description = "A test repository"});

  std::string clone = testnet::makeTempDir() + "/clone";
  // The fixture only lends its git runner here. The target is an absolute path, so the clone lands
  // outside the fixture's work tree.
  repo.git({"clone", "-q", "https://github.com/owner/repo", clone});
  EXPECT_EQ(testnet::readFile(clone + "/hello.go"), "package hello\n");
  testnet::FixtureRepo check;
  // %D lists the refs at the commit, which shows that the tag and the remote's HEAD came over
  // along with the branch.
  EXPECT_EQ(check.git({"-C", clone, "log", "-1", "--format=%H %ct %D"}),
            hash + " 1600000000 HEAD -> main, tag: v1.0.0, origin/main, origin/HEAD\n");

  auto res = quarnel::httpGet({.url = "https://api.github.com/repos/owner/repo"});
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->statusText, "200 OK");
  EXPECT_EQ(res->header("cache-control"), "private, max-age=60, s-maxage=60");
  EXPECT_EQ(nlohmann::json::parse(res->body)["description"], "A test repository");

  std::vector<std::string> seen;
  for (const auto& r : testnet::requests()) seen.push_back(r.method + " " + r.host + " " + r.target);
  // Fatal, because front() and back() below are undefined on an empty vector. Three is the least
  // that the checks need: the probe, the pack list and the API call.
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
  // The exit status tells how far the script came: 3 when TMPDIR or the .gitconfig in HOME is
  // missing, 7 once the files are made. ${GIT_SSL_CAINFO-none} gives "none" only for an unset
  // variable, so an empty one would show as a difference.
  testnet::writeFile(bin + "/stand-in",
                     "#!/bin/sh\n"
                     "if [ -t 1 ]; then echo tty; else echo pipe; fi\n"
                     "echo \"2024/01/02 03:04:05 log line\" >&2\n"
                     "echo \"extra=$EXTRA unset=${GIT_SSL_CAINFO-none} cert=$SSL_CERT_FILE\" >&2\n"
                     "test \"$TMPDIR\" != \"\" && test -d \"$TMPDIR\" && test -f \"$HOME/.gitconfig\" || exit 3\n"
                     "mkdir -p made/sub && printf x > made/sub/file && exit 7\n");
  // Without the execute bit the program could not be started by its bare name from PATH.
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

std::string decodeBase64(std::string text) {
  std::erase(text, '\n');
  // Four Base64 characters give three bytes. EVP_DecodeBlock is not told the size of the buffer,
  // so it has to be large enough beforehand.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is dropped for each "=": "eA=="
  // decodes to "x" and two zero bytes, and ends as "x".
  while (!text.empty() && text.back() == '=') {
    text.pop_back();
    out.pop_back();
  }
  return out;
}

// The GitHub fixture answers as the API does: Base64 README in lines of 60,
// 404 for what is missing, 304 for a matching ETag.
TEST(TestNetwork, GitHubFixture) {
  REQUIRE_TESTNET();
  // 9 + 100 + 26 = 135 bytes, which makes 180 Base64 characters: three full lines of 60 and no
  // padding.
  std::string readme = "# Title\n\n" + std::string(100, 'r') + "\nlast line without newline";
  testnet::serveGitHubRepo({.owner = "o", .repo = "r", .descriptionNull = true, .licenseKey = "mit",
                            .readmeName = "README.md", .readmeContent = readme});
  testnet::serveGitHubRepo({.owner = "o", .repo = "bare", .description = "d"});

  // The lambda returns a value, so it cannot use ASSERT. A failed request is recorded and gives an
  // empty response, and the test goes on.
  auto get = [](const std::string& path, std::vector<quarnel::HttpHeader> headers = {}) {
    auto res = quarnel::httpGet({.url = "https://api.github.com" + path, .headers = headers});
    EXPECT_TRUE(res.ok()) << res.error().message();
    return res.ok() ? *res : quarnel::HttpResponse{};
  };
  auto repo = get("/repos/o/r");
  EXPECT_TRUE(nlohmann::json::parse(repo.body)["description"].is_null());
  EXPECT_EQ(repo.header("x-ratelimit-remaining"), "59");
  EXPECT_EQ(nlohmann::json::parse(get("/repos/o/r/license").body)["license"]["key"], "mit");

  auto readmeJson = nlohmann::json::parse(get("/repos/o/r/readme").body);
  EXPECT_EQ(readmeJson["name"], "README.md");
  EXPECT_EQ(readmeJson["encoding"], "base64");
  std::string content = readmeJson["content"];
  EXPECT_EQ(content.find('\n'), 60u);
  EXPECT_EQ(decodeBase64(content), readme);

  // This fixture was served without licenseKey and readmeName, which is what makes both lookups
  // answer 404.
  EXPECT_EQ(get("/repos/o/bare/license").status, 404);
  EXPECT_EQ(get("/repos/o/bare/readme").statusText, "404 Not Found");
  EXPECT_EQ(get("/repos/o/missing").status, 404);
  // The ETag of the first answer is sent back. The next check sends another tag and expects 200,
  // so a server that answered 304 to any If-None-Match would fail.
  EXPECT_EQ(get("/repos/o/r", {{"If-None-Match", repo.header("etag")}}).status, 304);
  EXPECT_EQ(get("/repos/o/r", {{"If-None-Match", "\"other\""}}).status, 200);
}

TEST(TestNetwork, GoImportPage) {
  REQUIRE_TESTNET();
  testnet::serveGoImport("go.example.test/tool/sub", "go.example.test/tool", "git", "https://github.com/o/tool",
                         {"<meta name=\"go-source\" content=\"go.example.test/tool _ _ _\">"});
  auto res = quarnel::httpGet({.url = "https://go.example.test/tool/sub?go-get=1"});
  ASSERT_TRUE(res.ok()) << res.error().message();
  // One unbroken string is searched for, so the order of the two lines and their place at the end
  // of the head are checked too.
  EXPECT_NE(res->body.find("<meta name=\"go-import\" content=\"go.example.test/tool git https://github.com/o/tool\">\n"
                           "<meta name=\"go-source\" content=\"go.example.test/tool _ _ _\">\n</head>"),
            std::string::npos)
      << res->body;
  // The request carried "?go-get=1"; path has to come without it.
  EXPECT_EQ(testnet::requests().at(0).path, "/tool/sub");
  // Only the import path itself was given a page, not the root it announces.
  EXPECT_EQ(quarnel::httpGet({.url = "https://go.example.test/tool?go-get=1"})->status, 404);
}

// The three lines cover a stamp at the start of the text, one after other words, which stays, and
// one on a last line without a newline.
TEST(TestNetwork, MasksTimestampsAtLineStartsOnly) {
  EXPECT_EQ(testnet::maskTimestamps("2024/01/02 03:04:05 Done!\n"
                                    "plain 2024/01/02 03:04:05 kept\n"
                                    "2024/01/02 03:04:05 last"),
            "Done!\nplain 2024/01/02 03:04:05 kept\nlast");
}

}  // namespace
