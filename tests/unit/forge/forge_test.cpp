// The forge clients with a scripted network: the requests they make and
// what they make of the answers.
#include <gtest/gtest.h>

#include <deque>

#include "forge/bitbucket.h"
#include "forge/forge.h"
#include "forge/forgejo.h"
#include "forge/gitlab.h"
#include "forge/sourcehut.h"

namespace quarnel {
namespace {

// Replaces the network of a ForgeClient: requests are recorded in sent and answered from script in
// the order the answers were queued. A test therefore queues its answers before the calls, in the
// order of the calls.
struct ForgeFixture : ::testing::Test {
  ForgeClient client;
  std::vector<HttpRequest> sent;
  std::deque<Result<HttpResponse>> script;

  void SetUp() override {
    client.send = [this](const HttpRequest& r) -> Result<HttpResponse> {
      sent.push_back(r);
      // A request beyond the script comes back as an error that names its URL, so a client that
      // asks once too often fails its test instead of reaching the network.
      if (script.empty()) return makeError("unexpected request " + r.url);
      auto next = script.front();
      script.pop_front();
      return next;
    };
  }
  void answer(int status, std::string statusText, std::string body) {
    script.push_back(HttpResponse{status, std::move(statusText), {}, std::move(body)});
  }
  // Reduces the recorded requests to their URLs, in sending order, so that a whole series can be
  // compared at once.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& r : sent) out.push_back(r.url);
    return out;
  }
};

// Ends in a slash because the clients append their path, such as "projects/...", directly to it.
constexpr std::string_view kGitLab = "https://gitlab.com/api/v4/";

// The project path has to travel as one URL segment, so g/sub/p becomes g%2Fsub%2Fp; with plain
// slashes it would read as further path segments.
TEST_F(ForgeFixture, GitLabProjectByItsEncodedPathWithLicence) {
  // The default branch contains a slash on purpose: README.md is found by taking the whole
  // "release/2.x" off the page's URL, where cutting at the first slash would leave
  // "2.x/README.md".
  answer(200, "200 OK", R"({"id": 1, "description": "Tides", "default_branch": "release/2.x",
    "readme_url": "https://gitlab.com/g/sub/p/-/blob/release/2.x/README.md",
    "license": {"key": "bsd-3-clause", "name": "BSD 3-Clause", "nickname": null}})");
  client.credentialHeaders = {{"PRIVATE-TOKEN", "t0ken"}};
  auto project = getGitLabProject(client, kGitLab, "g/sub/p");
  ASSERT_TRUE(project.ok()) << project.error().message();
  EXPECT_EQ(project->description, "Tides");
  EXPECT_EQ(project->licenseKey, "bsd-3-clause");
  EXPECT_EQ(project->defaultBranch, "release/2.x");
  EXPECT_EQ(project->readmePath, "README.md");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://gitlab.com/api/v4/projects/g%2Fsub%2Fp?license=true");
  EXPECT_EQ(sent[0].maxBodyBytes, client.maxBodyBytes);
  // The token rides as a credential: the HTTP client keeps it to its origin.
  ASSERT_EQ(sent[0].credentialHeaders.size(), 1u);
  EXPECT_EQ(sent[0].credentialHeaders[0].value, "t0ken");
  for (const auto& h : sent[0].headers) EXPECT_NE(h.name, "PRIVATE-TOKEN");

  // Null members, and the default_branch that is left out here, are no errors: a project without
  // description, licence or README still reads, with empty strings in their place.
  answer(200, "200 OK", R"({"id": 2, "description": null, "readme_url": null, "license": null})");
  auto bare = getGitLabProject(client, kGitLab, "g/q");
  ASSERT_TRUE(bare.ok()) << bare.error().message();
  EXPECT_EQ(bare->description, "");
  EXPECT_EQ(bare->licenseKey, "");
  EXPECT_EQ(bare->readmePath, "");
}

TEST_F(ForgeFixture, RawFileRequestsOfEachForge) {
  // Four hits for the first four calls below, then the 404 for the fifth; moving a call would hand
  // it another one's answer.
  for (int i = 0; i < 4; ++i) answer(200, "200 OK", "# Title\n");
  answer(404, "404 Not Found", "");
  ASSERT_TRUE(getGitLabFile(client, kGitLab, "g/p", "README.md", "main").ok());
  ASSERT_TRUE(getForgejoFile(client, "https://codeberg.org/api/v1/", "o", "r", "README.md", "main").ok());
  ASSERT_TRUE(getBitbucketFile(client, "https://api.bitbucket.org/2.0/", "ws", "r", "README.md", "main").ok());
  auto hut = getSourceHutFile(client, "https://git.sr.ht/", "o", "r", "README.md");
  ASSERT_TRUE(hut.ok());
  // Two layers are unwrapped here: the Result, which says whether the request worked, and the
  // optional, which says whether the file exists.
  EXPECT_EQ(**hut, "# Title\n");
  // A 404 for a file is an answer and not a failure: the Result is ok and the optional empty,
  // which lets a search go on to the next name.
  auto missing = getSourceHutFile(client, "https://git.sr.ht/", "o", "r", "README");
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_FALSE(missing->has_value());
  // The ref sits in a different place for each forge: a query parameter for GitLab and Forgejo, a
  // path segment for Bitbucket. The SourceHut call takes no ref and reads HEAD, with a tilde
  // before the owner.
  EXPECT_EQ(urls(), (std::vector<std::string>{
                        "https://gitlab.com/api/v4/projects/g%2Fp/repository/files/README.md/raw?ref=main",
                        "https://codeberg.org/api/v1/repos/o/r/raw/README.md?ref=main",
                        "https://api.bitbucket.org/2.0/repositories/ws/r/src/main/README.md",
                        "https://git.sr.ht/~o/r/blob/HEAD/README.md",
                        "https://git.sr.ht/~o/r/blob/HEAD/README",
                    }));
}

TEST_F(ForgeFixture, ErrorsNameTheRequestAndTheForgesMessage) {
  struct Case {
    std::string what;
    int status;
    std::string statusText;
    std::string body;
    std::function<Status(ForgeClient&)> call;
    std::string message;
  };
  // The three lambdas bring clients with different result types down to a Status, so one table can
  // drive them. A success becomes an ok Status, which the loop below rejects.
  auto gitlab = [](ForgeClient& c) -> Status {
    auto r = getGitLabProject(c, kGitLab, "g/p");
    return r ? Status() : r.error();
  };
  auto forgejo = [](ForgeClient& c) -> Status {
    auto r = getForgejoRepository(c, "https://codeberg.org/api/v1/", "o", "r");
    return r ? Status() : r.error();
  };
  auto bitbucket = [](ForgeClient& c) -> Status {
    auto r = getBitbucketRepository(c, "https://api.bitbucket.org/2.0/", "ws", "r");
    return r ? Status() : r.error();
  };
  const std::string gl = "GET https://gitlab.com/api/v4/projects/g%2Fp?license=true: ";
  const std::string cb = "GET https://codeberg.org/api/v1/repos/o/r: ";
  const std::string bb = "GET https://api.bitbucket.org/2.0/repositories/ws/r: ";
  // The message comes from the forge's JSON where there is one, and from the status text
  // otherwise, as for "Retry later". GitLab repeats the status inside its message, so "404 Project
  // Not Found" must not come out as "404 404 Project Not Found". Control characters are escaped,
  // which keeps the message on one line. The last three cases answer 200 and still fail, because
  // the body has the wrong shape. Their substr takes the closing ": " off the prefix, as the text
  // added to it brings its own.
  const std::vector<Case> cases = {
      {"GitLab's message without its repeated status", 404, "404 Not Found",
       R"({"message": "404 Project Not Found"})", gitlab, gl + "404 Project Not Found"},
      {"GitLab's rate limit", 429, "429 Too Many Requests", "Retry later\n", gitlab, gl + "429 Too Many Requests"},
      {"Forgejo's message", 404, "404 Not Found", R"({"message": "The target couldn't be found.", "url": "x"})",
       forgejo, cb + "404 The target couldn't be found."},
      {"Bitbucket's nested message", 404, "404 Not Found",
       R"({"type": "error", "error": {"message": "Repository ws/r not found"}})", bitbucket,
       bb + "404 Repository ws/r not found"},
      {"control characters of the server's text", 403, "403 Forbidden", "{\"message\": \"no\\u001b[31m\\nway\"}",
       forgejo, cb + R"(403 no\x1b[31m\x0away)"},
      {"malformed answer", 200, "200 OK", "[]", bitbucket, bb.substr(0, bb.size() - 2) + ": malformed JSON response"},
      {"a member of the wrong type", 200, "200 OK", R"({"description": 7})", gitlab,
       gl.substr(0, gl.size() - 2) + ": malformed JSON response: \"description\" is not a string"},
      {"a licence that is no object", 200, "200 OK", R"({"license": "mit"})", gitlab,
       gl.substr(0, gl.size() - 2) + ": malformed JSON response: \"license\" is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer(c.status, c.statusText, c.body);
    Status err = c.call(client);
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err->message(), c.message);
  }
}

TEST(FindReadmeByName, TriesTheNamesInOrderAndStopsAtTheFirstHit) {
  std::vector<std::string> tried;
  // The callback has three outcomes: a text ends the search with a hit, an empty optional moves on
  // to the next name, and an error ends the search and is passed on unchanged.
  auto found = findReadmeByName([&](const std::string& name) -> Result<std::optional<std::string>> {
    tried.push_back(name);
    if (name == "README.markdown") return std::optional<std::string>("text");
    return std::optional<std::string>();
  });
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->name, "README.markdown");
  EXPECT_EQ(found->content, "text");
  EXPECT_EQ(tried, (std::vector<std::string>{"README", "README.md", "README.markdown"}));

  tried.clear();
  auto failed = findReadmeByName([&](const std::string& name) -> Result<std::optional<std::string>> {
    tried.push_back(name);
    return makeError("GET x: 500 Internal Server Error");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "GET x: 500 Internal Server Error");
  EXPECT_EQ(tried.size(), 1u) << "a failure ends the search";

  // With no hit at all the result is an error that lists the five names in the order of the
  // search.
  auto none = findReadmeByName([](const std::string&) { return Result<std::optional<std::string>>(std::nullopt); });
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no README (tried README, README.md, README.markdown, README.rst, README.txt)");
}

// The path is what follows /-/blob/ and the branch, without a query such as ?plain=1. When the
// branch is unknown, "dev/README" still gives README. A URL without /-/blob/ and an empty one give
// an empty path, meaning that no README is known.
TEST(GitLabReadmePath, FromTheReadmePageOfTheDefaultBranch) {
  EXPECT_EQ(gitLabReadmePath("https://gitlab.com/g/p/-/blob/main/README.md", "main"), "README.md");
  EXPECT_EQ(gitLabReadmePath("https://gitlab.com/g/p/-/blob/release/2.x/README.rst", "release/2.x"), "README.rst");
  EXPECT_EQ(gitLabReadmePath("https://gitlab.com/g/p/-/blob/dev/README", ""), "README");
  EXPECT_EQ(gitLabReadmePath("https://gitlab.com/g/p/-/blob/main/README.md?plain=1", "main"), "README.md");
  EXPECT_EQ(gitLabReadmePath("https://gitlab.com/g/p/README.md", "main"), "");
  EXPECT_EQ(gitLabReadmePath("", "main"), "");
}

}  // namespace
}  // namespace quarnel
