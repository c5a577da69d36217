// The GitHub client over the real HTTP client, against api.github.com of
// the test network: what goes out, what the cache saves, how GitHub's
// failures read.
#include <gtest/gtest.h>

#include "forge/github.h"
#include "testnet.h"

namespace {

using quarnel::gitHub;
using quarnel::initGitHub;

// Drives the shared GitHub client through repository, license and README lookups, and checks both
// the results and the requests that reached the test network. A test registers its answers, calls
// initGitHub and then makes its lookups. The client carries its cache and its rate limit state
// from one call to the next, which is why several tests count requests as well as compare results.
// TearDown initialises the client again with empty credentials, so no login stays behind. This
// reset time lies far ahead, so a used-up limit is still in force whenever the test runs.
constexpr const char* kReset = "4102444800";  // 2100-01-01 00:00:00 UTC

// The body goes out as given and is not checked, so a test can also serve broken JSON under a JSON
// content type.
testnet::Response json(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
  testnet::Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  r.contentType = "application/json; charset=utf-8";
  return r;
}

// Targets include the query string, and requests to other hosts are left out.
std::vector<std::string> apiTargets() {
  std::vector<std::string> out;
  for (const auto& r : testnet::requests()) {
    if (r.host == "api.github.com") out.push_back(r.target);
  }
  return out;
}

struct GitHubClient : ::testing::Test {
  void TearDown() override { initGitHub("", "", ""); }
};

TEST_F(GitHubClient, RequestsCarryApiHeadersBasicAuthAndOtpOnlyWhenSet) {
  REQUIRE_TESTNET();
  struct Case {
    std::string user, password, otp;
    std::string authorization;
  };
  // The header is expected even without a login, when it encodes just the colon. The last two
  // cases differ only in the one-time password, which must leave the authorization value
  // unchanged.
  const std::vector<Case> cases = {
      {"", "", "", "Basic Og=="},  // base64(":")
      {"alice", "s3cret", "", "Basic YWxpY2U6czNjcmV0"},
      {"alice", "s3cret", "123456", "Basic YWxpY2U6czNjcmV0"},
  };
  testnet::serveGitHubRepo({.owner = "owner", .repo = "repo", .description = "d"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.otp);
    initGitHub(c.user, c.password, c.otp);
    size_t before = testnet::requests().size();
    auto repo = quarnel::getRepository(gitHub(), "owner", "repo");
    ASSERT_TRUE(repo.ok()) << repo.error().message();
    auto seen = testnet::requests();
    // Every round asks for the same repository, so exactly one new request per round shows that no
    // answer cached before initGitHub is reused.
    ASSERT_EQ(seen.size(), before + 1);
    const testnet::Request& r = seen.back();
    EXPECT_EQ(r.target, "/repos/owner/repo");
    EXPECT_EQ(r.header("accept"), "application/vnd.github.v3+json");
    EXPECT_EQ(r.header("x-github-api-version"), "2022-11-28");
    EXPECT_EQ(r.header("user-agent"), "quarnel/" QUARNEL_VERSION);
    EXPECT_EQ(r.header("authorization"), c.authorization);
    // Counting the header tells one that is absent from one sent with an empty value, which the
    // comparison of values below cannot do.
    EXPECT_EQ(r.headers.count("x-github-otp"), c.otp.empty() ? 0u : 1u);
    EXPECT_EQ(r.header("x-github-otp"), c.otp);
  }
}

// Fresh for max-age, then revalidated with the ETag; the 304 is answered
// from memory.
TEST_F(GitHubClient, CacheAnswersRepeatsAndRevalidatesWhenStale) {
  REQUIRE_TESTNET();
  testnet::serveGitHubRepo({.owner = "owner", .repo = "repo", .description = "Cached"});
  initGitHub("", "", "");
  int64_t clock = 1700000000;
  // The lambda reads the local clock by reference, so adding to it ages the cache entry without
  // any waiting. The client must not call it after this test has returned.
  gitHub().cache.now = [&] { return clock; };

  for (int i = 0; i < 2; ++i) {
    auto repo = quarnel::getRepository(gitHub(), "owner", "repo");
    ASSERT_TRUE(repo.ok()) << repo.error().message();
    EXPECT_EQ(repo->description, "Cached");
  }
  EXPECT_EQ(apiTargets(), std::vector<std::string>{"/repos/owner/repo"});

  // The 61 seconds take the entry past its freshness, so the next lookup has to go out again.
  clock += 61;
  auto stale = quarnel::getRepository(gitHub(), "owner", "repo");
  ASSERT_TRUE(stale.ok()) << stale.error().message();
  EXPECT_EQ(stale->description, "Cached");
  auto seen = testnet::requests();
  ASSERT_EQ(seen.size(), 2u);
  // The first request has no stored ETag to offer; only the second can carry one.
  EXPECT_EQ(seen[0].headers.count("if-none-match"), 0u);
  EXPECT_FALSE(seen[1].header("if-none-match").empty());
}

TEST_F(GitHubClient, FailuresNameRequestStatusAndGitHubsMessage) {
  REQUIRE_TESTNET();
  // 5 << 20 is 5242880 bytes, more than the 4194304 the client accepts, so the lookup fails on
  // size although the JSON is well formed.
  const std::string big(5 << 20, 'x');
  testnet::serve("api.github.com", "/repos/owner/missing",
                 json(404, R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest"})"));
  // The string and the object are both left open. With status 200, only the parsing can fail.
  testnet::serve("api.github.com", "/repos/owner/broken", json(200, R"({"description": "cut off)"));
  testnet::serve("api.github.com", "/repos/owner/big",
                 json(200, "{\"description\":\"" + big + "\"}"));
  // This body is not JSON and holds no message, so the error falls back on the status text, "Bad
  // Gateway".
  testnet::serve("api.github.com", "/repos/owner/html",
                 testnet::Response{.status = 502, .body = "<html>Bad gateway</html>"});
  struct Case {
    std::string repo;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing", "GET https://api.github.com/repos/owner/missing: 404 Not Found"},
      {"broken", "GET https://api.github.com/repos/owner/broken: malformed JSON response"},
      {"big", "Get \"https://api.github.com/repos/owner/big\": response body exceeds 4194304 bytes"},
      {"html", "GET https://api.github.com/repos/owner/html: 502 Bad Gateway"},
  };
  initGitHub("", "", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repo);
    auto r = quarnel::getRepository(gitHub(), "owner", c.repo);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST_F(GitHubClient, UsedUpRateLimitIsHonouredWithoutAnotherRequest) {
  REQUIRE_TESTNET();
  // The refusal also carries the rate limit headers. The client has to remember them, since the
  // second error below quotes the limit of 60 and the reset time.
  testnet::serve("api.github.com", "/repos/owner/repo",
                 json(403,
                      R"({"message":"API rate limit exceeded for 127.0.0.1.","documentation_url":"https://docs.github.com/rest"})",
                      {{"X-RateLimit-Limit", "60"},
                       {"X-RateLimit-Remaining", "0"},
                       {"X-RateLimit-Reset", kReset}}));
  // This repository would answer normally, so a failure for it can come only from the remembered
  // limit, which therefore covers other repositories and other kinds of lookup too.
  testnet::serveGitHubRepo({.owner = "owner", .repo = "other", .licenseKey = "mit"});
  initGitHub("", "", "");

  auto first = quarnel::getRepository(gitHub(), "owner", "repo");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(),
            "GET https://api.github.com/repos/owner/repo: 403 API rate limit exceeded for 127.0.0.1. "
            "[rate reset at 2100-01-01 00:00:00 UTC]");
  auto second = quarnel::getLicenseKey(gitHub(), "owner", "other");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(),
            "GET https://api.github.com/repos/owner/other/license: 403 API rate limit of 60 still "
            "exceeded, not making remote request. [rate reset at 2100-01-01 00:00:00 UTC]");
  // The second lookup left no trace here: it was refused before anything was sent.
  EXPECT_EQ(apiTargets(), std::vector<std::string>{"/repos/owner/repo"});
}

TEST_F(GitHubClient, ReadmeIsDecodedAndBadBase64IsAnErrorOfItsOwn) {
  REQUIRE_TESTNET();
  // Three tildes encode to "fn5+" in base64, so the long run also exercises a character outside
  // letters and digits.
  const std::string text = "# Tidewater\n\nTide tables for European harbours. " + std::string(200, '~') + "\n";
  testnet::serveGitHubRepo({.owner = "owner", .repo = "repo", .readmeName = "README.md", .readmeContent = text});
  // The asterisk is at offset 7, counted from zero. The valid second line does not rescue the
  // content: the whole decoding fails.
  testnet::serve("api.github.com", "/repos/owner/bad/readme",
                 json(200, R"({"name":"README","content":"SGVsbG8*\nV29ybGQ=\n","encoding":"base64"})"));
  initGitHub("", "", "");

  auto readme = quarnel::getReadme(gitHub(), "owner", "repo");
  ASSERT_TRUE(readme.ok()) << readme.error().message();
  EXPECT_EQ(readme->name, "README.md");
  auto content = quarnel::readmeContent(*readme);
  ASSERT_TRUE(content.ok()) << content.error().message();
  EXPECT_EQ(*content, text);

  // Fetching succeeds even with undecodable content, because decoding is left to readmeContent.
  // That keeps a bad encoding apart from a failed request.
  auto bad = quarnel::getReadme(gitHub(), "owner", "bad");
  ASSERT_TRUE(bad.ok()) << bad.error().message();
  auto undecodable = quarnel::readmeContent(*bad);
  ASSERT_FALSE(undecodable.ok());
  EXPECT_EQ(undecodable.error().message(), "illegal base64 data at input byte 7");
}

}  // namespace
