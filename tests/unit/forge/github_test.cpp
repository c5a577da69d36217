/*
 * Checks the GitHub client from the request it builds to the value or error it returns, with the
 * network replaced by a script and the clock by a variable. A call goes through the client's rate
 * limit and cache before it reaches send, so the tests count the recorded requests to tell a
 * remote answer from a local one. Rate figures and cached answers live in the client and carry
 * over between calls; a test that needs a fresh state installs a new client. The base64 and README
 * decoding tests need no client, and the last test shares one among threads.
 */
#include "forge/github.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

namespace quarnel {
namespace {

// Lies before kReset, so a used-up limit that resets at kReset is still in force at this time.
constexpr int64_t kNow = 1700000000;
constexpr int64_t kReset = 4102444800;  // 2100-01-01 00:00:00 UTC
const std::string kApi = "https://api.github.com/";

HttpResponse answer(int status, std::string statusText, std::vector<HttpHeader> headers,
                    std::string body) {
  return HttpResponse{status, std::move(statusText), std::move(headers), std::move(body)};
}

// A client whose network is a script; the requests that reach it are kept.
struct ClientFixture : ::testing::Test {
  int64_t clock = kNow;
  std::unique_ptr<GitHubClient> client = makeGitHubClient("", "", "");
  std::vector<HttpRequest> sent;
  std::deque<Result<HttpResponse>> script;

  // Goes through use() because a client straight from makeGitHubClient does not have the scripted
  // send and clock yet.
  void SetUp() override { use(makeGitHubClient("", "", "")); }
  // Installs a client and hooks it to the fixture; a test that needs other credentials calls it
  // again. Client and cache have a clock each, and both must read the same variable, or rate limit
  // and cache would disagree about the time. Recorded requests and queued answers stay as they
  // are, so a test that counts requests clears sent itself.
  void use(std::unique_ptr<GitHubClient> c) {
    client = std::move(c);
    client->now = [this] { return clock; };
    client->cache.now = [this] { return clock; };
    client->send = [this](const HttpRequest& r) -> Result<HttpResponse> {
      sent.push_back(r);
      // An unplanned request turns into an error, so a call that should have been answered locally
      // shows up as a failure.
      if (script.empty()) return makeError("unexpected request " + r.url);
      auto next = script.front();
      script.pop_front();
      return next;
    };
  }
  void ok(std::string body, std::vector<HttpHeader> headers = {}) {
    script.push_back(answer(200, "200 OK", std::move(headers), std::move(body)));
  }
};

TEST_F(ClientFixture, RequestsCarryTheApiHeadersAndAuthentication) {
  struct Case {
    std::string user, password, otp;
  };
  for (const Case& c : std::vector<Case>{{"", "", ""}, {"alice", "s3cret", "123456"}}) {
    SCOPED_TRACE(c.user);
    sent.clear();
    // A new client for each case also brings an empty cache; both cases ask for the same
    // repository.
    use(makeGitHubClient(c.user, c.password, c.otp));
    ok(R"({"description":"d"})");
    ASSERT_TRUE(getRepository(*client, "o", "r").ok());
    ASSERT_EQ(sent.size(), 1u);
    const HttpRequest& r = sent[0];
    EXPECT_EQ(r.url, kApi + "repos/o/r");
    EXPECT_EQ(headerValue(r.headers, "Accept"), "application/vnd.github.v3+json");
    EXPECT_EQ(headerValue(r.headers, "X-GitHub-Api-Version"), "2022-11-28");
    EXPECT_EQ(headerValue(r.headers, "User-Agent"), "quarnel/" QUARNEL_VERSION);
    ASSERT_TRUE(r.basicAuth.has_value());  // also with empty credentials
    EXPECT_EQ(r.basicAuth->user, c.user);
    EXPECT_EQ(r.basicAuth->password, c.password);
    // The one-time password is a credential: it must not follow a redirect
    // to another host.
    EXPECT_EQ(headerValue(r.credentialHeaders, "X-GitHub-OTP"), c.otp);
    EXPECT_EQ(headerValue(r.headers, "X-GitHub-OTP"), "");
    // headerValue gives an empty string for a header that is absent, which looks the same as one
    // sent with an empty value. Counting the headers tells them apart: without a one-time password
    // there must be none.
    int otpHeaders = 0;
    for (const auto& h : r.credentialHeaders) otpHeaders += h.name == "X-GitHub-OTP";
    EXPECT_EQ(otpHeaders, c.otp.empty() ? 0 : 1);
    EXPECT_GT(r.maxBodyBytes, 0);
  }
}

TEST_F(ClientFixture, OwnerAndRepoStayOnePathSegmentEach) {
  // A slash, question mark or hash inside a name would end its segment, and a bare "." or ".." is
  // a dot segment that could lead to another endpoint. Dots are encoded just where they make up
  // the whole name, so r.go stays readable.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"o", "..", "repos/o/%2E%2E"},
      {".", "r", "repos/%2E/r"},
      {"o", "r?per_page=1#x", "repos/o/r%3Fper_page%3D1%23x"},
      {"a/b", "r", "repos/a%2Fb/r"},
      {"o", "r.go", "repos/o/r.go"},
  };
  for (const auto& [owner, repo, path] : cases) {
    SCOPED_TRACE(path);
    sent.clear();
    ok("{}");
    ASSERT_TRUE(getRepository(*client, owner, repo).ok());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, kApi + path);
  }
}

TEST_F(ClientFixture, ErrorAnswersNameMethodUrlStatusAndGitHubsMessage) {
  struct Case {
    std::string name;
    HttpResponse response;
    std::string want;
  };
  const std::string url = kApi + "repos/o/r";
  // The text behind the status number is GitHub's message, or the status text when the body is no
  // JSON, as with the 502 page. Details follow in brackets: an object gives its resource, field
  // and code, a plain string itself, hence "[Repo name invalid plain]". Control characters come
  // out as \x1b or \x0a, so a message stays on one line. The last three answers have status 200
  // and fail on their body.
  const std::vector<Case> cases = {
      {"not found", answer(404, "404 Not Found", {}, R"({"message":"Not Found","documentation_url":"x"})"),
       "GET " + url + ": 404 Not Found"},
      {"error details",
       answer(422, "422 Unprocessable Entity", {},
              R"({"message":"Validation Failed","errors":[{"resource":"Repo","field":"name","code":"invalid"},"plain"]})"),
       "GET " + url + ": 422 Validation Failed [Repo name invalid plain]"},
      {"no JSON in the body", answer(502, "502 Bad Gateway", {}, "<html>bad gateway</html>"),
       "GET " + url + ": 502 Bad Gateway"},
      {"control characters", answer(500, "500 Internal Server Error", {}, R"({"message":"a\u001b[2Jb\nc"})"),
       "GET " + url + R"(: 500 a\x1b[2Jb\x0ac)"},
      {"malformed JSON", answer(200, "200 OK", {}, R"({"description": "x)"),
       "GET " + url + ": malformed JSON response"},
      {"not an object", answer(200, "200 OK", {}, R"(["description"])"),
       "GET " + url + ": malformed JSON response"},
      {"wrong member type", answer(200, "200 OK", {}, R"({"description": 7})"),
       "GET " + url + ": malformed JSON response: \"description\" is not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.push_back(c.response);
    auto r = getRepository(*client, "o", "r");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST_F(ClientFixture, NetworkErrorsComeBackAsTheyAre) {
  // An error from send already names its URL, so the client adds no prefix of its own.
  script.push_back(makeError("Get \"https://api.github.com/repos/o/r/readme\": response body over 4194304 bytes"));
  auto r = getReadme(*client, "o", "r");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "Get \"https://api.github.com/repos/o/r/readme\": response body over 4194304 bytes");
}

TEST_F(ClientFixture, UsedUpRateLimitFailsAtOnceUntilTheReset) {
  // This answer does two jobs: it is the first call's error, and its headers tell the client that
  // nothing remains until kReset.
  script.push_back(answer(403, "403 Forbidden",
                          {{"X-RateLimit-Limit", "60"}, {"X-RateLimit-Remaining", "0"},
                           {"X-RateLimit-Reset", std::to_string(kReset)}},
                          R"({"message":"API rate limit exceeded for 10.0.0.1."})"));
  auto first = getRepository(*client, "o", "r");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(),
            "GET https://api.github.com/repos/o/r: 403 API rate limit exceeded for 10.0.0.1. "
            "[rate reset at 2100-01-01 00:00:00 UTC]");

  // Asks another endpoint, since the limit belongs to the client and not to a URL. The refusal is
  // made locally from the stored limit of 60 and reset time, and sent stays at one request.
  auto second = getLicenseKey(*client, "o", "r");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(),
            "GET https://api.github.com/repos/o/r/license: 403 API rate limit of 60 still exceeded, "
            "not making remote request. [rate reset at 2100-01-01 00:00:00 UTC]");
  EXPECT_EQ(sent.size(), 1u);

  // The reset time itself counts as past the limit: at exactly kReset the client asks again.
  clock = kReset;
  ok(R"({"license":{"key":"mit"}})", {{"X-RateLimit-Remaining", "59"},
                                       {"X-RateLimit-Reset", std::to_string(kReset + 3600)}});
  auto afterReset = getLicenseKey(*client, "o", "r");
  ASSERT_TRUE(afterReset.ok()) << afterReset.error().message();
  EXPECT_EQ(*afterReset, "mit");
}

TEST_F(ClientFixture, RateFiguresOfCachedAnswersAreIgnored) {
  // Has an ETag but no Cache-Control, so the second call revalidates it and takes the 304 below.
  ok(R"({"description":"d"})", {{"ETag", "\"v1\""}, {"X-RateLimit-Remaining", "10"},
                                {"X-RateLimit-Reset", std::to_string(kReset)}});
  // The revalidation's figures reach the client only inside the cached answer.
  script.push_back(answer(304, "304 Not Modified",
                          {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(kReset)}},
                          ""));
  // Answers the licence request, which gets through because the client still holds 10 remaining;
  // had it taken the 0 of the 304, it would refuse that call. A missing licence is no error, so
  // this body serves.
  ok(R"({"description":"d"})");
  ASSERT_TRUE(getRepository(*client, "o", "r").ok());
  auto cached = getRepository(*client, "o", "r");
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->description, "d");
  EXPECT_EQ(client->rate.remaining, 10);
  ASSERT_TRUE(getLicenseKey(*client, "o", "r").ok());
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(ClientFixture, RepeatedRequestIsAnsweredFromTheCache) {
  // The clock stands still, so the second call finds the answer at age 0 of its 60 seconds. No
  // second answer is queued: a request would fail as unexpected.
  ok(R"({"description":"d"})", {{"Cache-Control", "private, max-age=60, s-maxage=60"}});
  ASSERT_TRUE(getRepository(*client, "o", "r").ok());
  auto again = getRepository(*client, "o", "r");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->description, "d");
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ClientFixture, ReadmeKeepsNameContentAndEncoding) {
  // GitHub's base64 has line breaks in it; getReadme hands content and encoding on as received,
  // and readmeContent does the decoding.
  ok(R"({"name":"README.md","content":"aGk=\n","encoding":"base64"})");
  auto readme = getReadme(*client, "o", "r");
  ASSERT_TRUE(readme.ok()) << readme.error().message();
  EXPECT_EQ(readme->name, "README.md");
  EXPECT_EQ(readme->encoding, "base64");
  auto content = readmeContent(*readme);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, "hi");
}

TEST(ReadmeContent, DecodesOrSaysWhyNot) {
  struct Case {
    GitHubReadme readme;
    std::string want;  // content, or the error's message
    bool ok;
  };
  // The last member of the README says whether content was there at all. That separates null
  // content, an error under base64, from an empty string. An empty encoding means the content is
  // plain text and is returned as it is.
  const std::vector<Case> cases = {
      {{"README", "VGlkZQp0YWJs\nZQ==\n", "base64", true}, "Tide\ntable", true},
      {{"README", "plain text", "", true}, "plain text", true},
      {{"README", "", "base64", false}, "malformed response: base64 encoding of null content", false},
      {{"README", "", "none", true}, "unsupported content encoding: \"none\"", false},
      {{"README", "aGVsbG8", "base64", true}, "illegal base64 data at input byte 7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto r = readmeContent(c.readme);
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want);
  }
}

TEST(Base64, DecodesStandardPaddedTextAcrossLineBreaks) {
  struct Case {
    std::string text;
    std::string want;  // decoded, or the error's message
  };
  // The reported offset is the byte where decoding cannot go on. "aGVsbG8" ends without its
  // padding, so the offset is its length, 7. "Y===" stops at 1, because one character holds 6 bits
  // and cannot make a byte. "YQ==YQ==" stops at 4, since nothing but line breaks may follow the
  // padding. The "-" of the URL alphabet is refused.
  const std::vector<Case> cases = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVs\nbG8h\r\n", "hello!"},
      {"aGk=\n", "hi"},
      {"YQ==", "a"},
      {"aGVsbG8", "illegal base64 data at input byte 7"},
      {"aGV$bG8=", "illegal base64 data at input byte 3"},
      {"YQ==YQ==", "illegal base64 data at input byte 4"},
      {"YQ=", "illegal base64 data at input byte 3"},
      {"Y===", "illegal base64 data at input byte 1"},
      {"YWJj=", "illegal base64 data at input byte 4"},
      {"aGVsbG8-", "illegal base64 data at input byte 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = decodeBase64(c.text);
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want);
  }
  std::string bytes;
  // The string grows by one byte per round, from 1 to 256, so the round trip covers the byte
  // values and the three possible lengths of the last group, with two, one and no padding
  // characters.
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
    auto back = decodeBase64(encodeBase64(bytes));
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(*back, bytes);
  }
}

// One client shared by threads, as deps's workers may: the cache and the
// rate limit both see every answer, and gitHub() hands all of them the
// same process-wide client.
TEST(GitHubThreads, OneClientSharedByManyThreads) {
  auto client = makeGitHubClient("", "", "");
  // Atomic because send runs in several threads at once; the decrement gives each answer a figure
  // of its own. With 8 times 100 calls it stays at 4200 or above, so the rate limit cannot stop a
  // call.
  std::atomic<int> remaining{5000};
  client->now = [] { return kNow; };
  client->cache.now = [] { return kNow; };
  client->send = [&](const HttpRequest& r) -> Result<HttpResponse> {
    // max-age=0 makes a stored answer stale at once, so later calls come back with If-None-Match
    // and get a 304. Reads and updates of the cache thus overlap throughout the run.
    std::vector<HttpHeader> headers = {{"Cache-Control", "max-age=0"}, {"ETag", "\"e\""},
                                       {"X-RateLimit-Remaining", std::to_string(--remaining)},
                                       {"X-RateLimit-Reset", std::to_string(kReset)}};
    if (headerValue(r.headers, "If-None-Match") == "\"e\"") return answer(304, "304 Not Modified", headers, "");
    return answer(200, "200 OK", headers, R"({"description":"shared"})");
  };
  constexpr int kThreads = 8;
  std::atomic<int> wrong{0};
  // Sized before the threads start: each one writes its own element, and the vector must not grow
  // meanwhile.
  std::vector<GitHubClient*> processClients(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      processClients[static_cast<size_t>(t)] = &gitHub();
      for (int i = 0; i < 100; ++i) {
        auto repo = getRepository(*client, "o", "r");
        if (!repo.ok() || repo->description != "shared") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(client->rate.known);
  // Which answer the client took last depends on the scheduling, so no exact figure can be
  // expected. A figure that was sent out cannot lie below the counter's final value, though.
  EXPECT_GE(client->rate.remaining, remaining.load());
  for (GitHubClient* c : processClients) EXPECT_EQ(c, &gitHub());
}

}  // namespace
}  // namespace quarnel
