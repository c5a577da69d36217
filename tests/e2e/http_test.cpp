// The platform HTTPS client against the test network's server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/http.h"
#include "testnet.h"

namespace {

using quarnel::httpGet;
using quarnel::httpGetToFile;
using quarnel::HttpRequest;

// Flattens each recorded request to host, target and Authorization value, so that one comparison
// checks which hosts were reached, in what order and with which credentials. The target includes
// the query. A request without credentials ends in a bare "auth=", as in "example.test/c?x=1
// auth=".
std::vector<std::string> requestLines() {
  std::vector<std::string> lines;
  for (const auto& r : testnet::requests()) {
    lines.push_back(r.host + r.target + " auth=" + r.header("authorization"));
  }
  return lines;
}

// An error status is still an answer: the result must be ok() for 404 and 503 just as for 200, and
// the caller reads the status itself. The cases share one path, so each serve() has to take the
// place of the answer before it.
TEST(Http, StatusTextAndFinalHeaders) {
  REQUIRE_TESTNET();
  struct Case {
    int status;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{200, "200 OK"}, {404, "404 Not Found"}, {418, "418 I'm a teapot"},
                                          {500, "500 Internal Server Error"}, {503, "503 Service Unavailable"}}) {
    testnet::Response res;
    res.status = c.status;
    res.body = "body of " + c.text;
    res.headers = {{"X-Answer", std::to_string(c.status)}};
    testnet::serve("example.test", "/status", res);
    auto got = httpGet({.url = "https://example.test/status"});
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->statusText, c.text);
    EXPECT_EQ(got->body, "body of " + c.text);
    // Sent as X-Answer and looked up as x-answer: finding a header must not depend on its case.
    EXPECT_EQ(got->header("x-answer"), std::to_string(c.status));
  }
}

// Credentials go with the first request only: never to the other host the
// answer redirects to. Empty credentials are still sent.
TEST(Http, RedirectToAnotherHostDropsCredentials) {
  REQUIRE_TESTNET();
  testnet::serve("github.com", "/owner/repo/archive/v1.tar.gz",
                 testnet::redirectTo("https://codeload.github.com/owner/repo/tar.gz/v1"));
  testnet::Response archive;
  archive.body = "archive bytes";
  archive.headers = {{"X-Final", "yes"}};
  testnet::serve("codeload.github.com", "/owner/repo/tar.gz/v1", archive);

  struct Case {
    quarnel::BasicAuth auth;
    std::string header;
  };
  // Basic authentication joins user and password with a colon before encoding them, so even the
  // pair of empty strings gives a header with a value. The second case keeps "empty credentials"
  // apart from "no credentials", which would send no header at all.
  for (const Case& c : std::vector<Case>{{{"user", "secret"}, "Basic dXNlcjpzZWNyZXQ="}, {{"", ""}, "Basic Og=="}}) {
    // The expected list below holds exactly two requests, so what the previous case recorded has
    // to go first. The reset comes before the serve() calls, which set up the answers for this
    // case.
    testnet::reset();
    testnet::serve("github.com", "/owner/repo/archive/v1.tar.gz",
                   testnet::redirectTo("https://codeload.github.com/owner/repo/tar.gz/v1"));
    testnet::serve("codeload.github.com", "/owner/repo/tar.gz/v1", archive);
    auto got = httpGet({.url = "https://github.com/owner/repo/archive/v1.tar.gz", .basicAuth = c.auth});
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->statusText, "200 OK");
    EXPECT_EQ(got->body, "archive bytes");
    // Headers of the final answer only: the redirect's Location is gone.
    EXPECT_EQ(got->header("location"), "");
    EXPECT_EQ(got->header("x-final"), "yes");
    // The whole list is compared, so a repeated or additional request fails the test as surely as
    // credentials on the second host.
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"github.com/owner/repo/archive/v1.tar.gz auth=" + c.header,
                                                        "codeload.github.com/owner/repo/tar.gz/v1 auth="}));
  }
}

// Credential headers (a one-time password) are treated like the password:
// kept on a redirect within the same host, dropped on one to another host.
TEST(Http, CredentialHeadersStayOnTheirHost) {
  REQUIRE_TESTNET();
  // One call passes through both kinds of redirect: this 301 stays on api.github.com, the next one
  // leaves for other.test. The first two requests must therefore carry both credentials and the
  // third neither.
  testnet::serve("api.github.com", "/repos/old/name", testnet::redirectTo("https://api.github.com/repositories/7", 301));
  testnet::serve("api.github.com", "/repositories/7", testnet::redirectTo("https://other.test/steal"));
  testnet::serve("other.test", "/steal", testnet::Response{.body = "{}"});

  auto got = httpGet({.url = "https://api.github.com/repos/old/name",
                      .basicAuth = quarnel::BasicAuth{"user", "secret"},
                      .credentialHeaders = {{"X-GitHub-OTP", "123456"}}});
  ASSERT_TRUE(got.ok()) << got.error().message();
  std::vector<std::string> seen;
  // Built here because requestLines() shows only the Authorization header, and the one-time
  // password has to be followed as well.
  for (const auto& r : testnet::requests()) {
    seen.push_back(r.host + r.target + " auth=" + r.header("authorization") + " otp=" + r.header("x-github-otp"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "api.github.com/repos/old/name auth=Basic dXNlcjpzZWNyZXQ= otp=123456",
                      "api.github.com/repositories/7 auth=Basic dXNlcjpzZWNyZXQ= otp=123456",
                      "other.test/steal auth= otp=",
                  }));
}

// An https answer never comes back through plain http: the redirect is
// refused before anything is sent there.
TEST(Http, RedirectFromHttpsToHttpIsRefused) {
  REQUIRE_TESTNET();
  testnet::serve("vanity.test", "/tides", testnet::redirectTo("http://vanity.test/tides-plain"));

  auto got = httpGet({.url = "https://vanity.test/tides?go-get=1"});

  ASSERT_FALSE(got.ok());
  // The message names the URL the caller asked for, query included, then both ends of the refused
  // redirect. The answer was registered for /tides alone, so a query does not keep a request from
  // finding it.
  EXPECT_EQ(got.error().message(),
            "Get \"https://vanity.test/tides?go-get=1\": redirected from secure URL "
            "https://vanity.test/tides?go-get=1 to insecure URL http://vanity.test/tides-plain");
  EXPECT_EQ(testnet::requests().size(), 1u);
}

// A Location may be relative to the address that answered.
TEST(Http, RelativeRedirectsResolveAgainstTheAnsweringAddress) {
  REQUIRE_TESTNET();
  // Resolved against /a/b, the base directory is /a/, ".." leads up to /, and the result is
  // /c?x=1. The query of the Location has to survive this.
  testnet::serve("example.test", "/a/b", testnet::redirectTo("../c?x=1"));
  testnet::serve("example.test", "/c", testnet::Response{.body = "c"});

  auto got = httpGet({.url = "https://example.test/a/b"});

  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->body, "c");
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"example.test/a/b auth=", "example.test/c?x=1 auth="}));
}

TEST(Http, FollowsTenRedirectsAndNoMore) {
  REQUIRE_TESTNET();
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  testnet::serveFunc("redirect.test", "/hop", [](const testnet::Request&) { return testnet::Response{}; });
  // The chain is one hop longer than the limit. Starting at /hop/10 takes ten redirects, eleven
  // requests in all, and arrives at /hop/0. Starting at /hop/11 would need an eleventh redirect.
  for (int n = 1; n <= 11; ++n) {
    testnet::serve("redirect.test", "/hop/" + std::to_string(n),
                   testnet::redirectTo("https://redirect.test/hop/" + std::to_string(n - 1), 301));
  }
  testnet::Response end;
  end.body = "arrived";
  testnet::serve("redirect.test", "/hop/0", end);

  auto ten = httpGet({.url = "https://redirect.test/hop/10"});
  ASSERT_TRUE(ten.ok()) << ten.error().message();
  EXPECT_EQ(ten->body, "arrived");

  auto eleven = httpGet({.url = "https://redirect.test/hop/11"});
  ASSERT_FALSE(eleven.ok());
  // The error names the address the caller gave, not the hop at which the client stopped.
  EXPECT_EQ(eleven.error().message(), "Get \"https://redirect.test/hop/11\": stopped after 10 redirects");
}

TEST(Http, BodyBound) {
  REQUIRE_TESTNET();
  testnet::Response res;
  res.body = std::string(1000, 'x');
  testnet::serve("example.test", "/big", res);
  struct Case {
    int64_t bound;
    bool ok;
  };
  // The bound is inclusive and 0 means no bound. The body has 1000 bytes: it passes with 0 and
  // with exactly 1000, and fails with 999. Too long a body is an error, not a shortened result.
  for (const Case& c : std::vector<Case>{{0, true}, {1000, true}, {999, false}}) {
    auto got = httpGet({.url = "https://example.test/big", .maxBodyBytes = c.bound});
    ASSERT_EQ(got.ok(), c.ok) << c.bound;
    if (c.ok) {
      EXPECT_EQ(got->body.size(), 1000u);
    } else {
      EXPECT_EQ(got.error().message(), "Get \"https://example.test/big\": response body exceeds 999 bytes");
    }
  }
}

// Messages are compared in full, so their wording is part of what callers can rely on. The cases
// fail at different points: looking up the name, connecting to an address, connecting to the
// default port, and choosing a protocol. The plain http URL gives no port, yet its message has to
// show the 80 that was used.
TEST(Http, RequestFailuresNameTheUrlAndTheReason) {
  REQUIRE_TESTNET();
  struct Case {
    std::string url;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"https://not-in-hosts.invalid/x",
            "Get \"https://not-in-hosts.invalid/x\": dial tcp: lookup not-in-hosts.invalid: no such host"},
           {"https://127.0.0.1:9/x", "Get \"https://127.0.0.1:9/x\": dial tcp 127.0.0.1:9: connect: connection refused"},
           {"http://example.test/x", "Get \"http://example.test/x\": dial tcp example.test:80: connect: connection refused"},
           {"file:///etc/passwd", "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
       }) {
    auto got = httpGet({.url = c.url});
    ASSERT_FALSE(got.ok()) << c.url;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// A redirect may not lead out of the web: file:// is refused there too.
TEST(Http, RedirectToAFileIsRefused) {
  REQUIRE_TESTNET();
  testnet::serve("example.test", "/evil", testnet::redirectTo("file:///etc/passwd"));
  auto got = httpGet({.url = "https://example.test/evil"});
  ASSERT_FALSE(got.ok());
  // With a start position of 0, rfind() can match only at the very beginning, so this is a prefix
  // test. The reason after the URL is left open; it is printed if the test fails.
  EXPECT_EQ(got.error().message().rfind("Get \"https://example.test/evil\": ", 0), 0u) << got.error().message();
}

// Only the body of a 200 lands in the file: a 404 or a 203 leaves it empty.
TEST(Http, StreamsTheBodyIntoAFile) {
  REQUIRE_TESTNET();
  std::string dir = testnet::makeTempDir();
  std::string source = dir + "/source";
  // This makes 8388615 bytes. The length is odd, so no power-of-two buffer size divides it, and a
  // lost last partial chunk would show in the comparison.
  const std::string content = testnet::noise((8u << 20) + 7);
  testnet::writeFile(source, content);
  testnet::Response file;
  file.bodyFile = source;
  file.contentType = "application/gzip";
  testnet::serve("github.com", "/o/r/archive/v1.tar.gz", file);
  testnet::Response missing;
  missing.status = 404;
  missing.body = "Not Found";
  testnet::serve("github.com", "/o/r/archive/v2.tar.gz", missing);
  // 203 is a success status too. It shows that the condition for writing is 200 itself and not the
  // whole 2xx range.
  testnet::Response partial;
  partial.status = 203;
  partial.body = "not the archive";
  testnet::serve("github.com", "/o/r/archive/v3.tar.gz", partial);

  struct Case {
    std::string url;
    std::string statusText;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{{"https://github.com/o/r/archive/v1.tar.gz", "200 OK", content},
                                          {"https://github.com/o/r/archive/v2.tar.gz", "404 Not Found", ""},
                                          {"https://github.com/o/r/archive/v3.tar.gz",
                                           "203 Non-Authoritative Information", ""}}) {
    std::string target = dir + "/download";
    // The cases share one target path, so O_TRUNC matters: without it the 404 case would find the
    // archive written by the case before and not an empty file.
    int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto got = httpGetToFile({.url = c.url}, fd);
    ::close(fd);
    // As with httpGet(), a 404 is an answer and not an error. A caller has to check the status
    // before using the file, which is merely empty then.
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->statusText, c.statusText);
    // The body field stays empty in every case. For a 404 or 203 the server's text is thus neither
    // in the file nor in the result.
    EXPECT_EQ(got->body, "");
    // Comparing inside EXPECT_TRUE reports only the URL on failure, where EXPECT_EQ would go on to
    // print the contents, which run to 8 MiB.
    EXPECT_TRUE(testnet::readFile(target) == c.written) << c.url;
  }
}

// The request itself succeeds here and only storing the body fails. The message therefore starts
// with "write:" and lacks the Get "URL" prefix of request failures.
TEST(Http, WriteFailureIsTold) {
  REQUIRE_TESTNET();
  testnet::Response res;
  res.body = "some bytes";
  testnet::serve("example.test", "/file", res);
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // not writable
  ASSERT_GE(fd, 0);
  auto got = httpGetToFile({.url = "https://example.test/file"}, fd);
  ::close(fd);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "write: bad file descriptor");
  EXPECT_TRUE(quarnel::isBodyCopyError(got.error()));
  // The same text in an ordinary error must not count: isBodyCopyError() has to go by how the
  // error arose, not by its message.
  EXPECT_FALSE(quarnel::isBodyCopyError(quarnel::makeError("write: bad file descriptor")));
}

TEST(Http, SendsTheCallersHeaders) {
  REQUIRE_TESTNET();
  testnet::serve("api.github.com", "/repos/o/r", testnet::Response{});
  auto got = httpGet({.url = "https://api.github.com/repos/o/r",
                      .headers = {{"Accept", "application/vnd.github.v3+json"}, {"User-Agent", "custom/1"}}});
  ASSERT_TRUE(got.ok()) << got.error().message();
  auto seen = testnet::requests();
  // An ASSERT, because seen[0] below would be out of range if nothing had been recorded.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("accept"), "application/vnd.github.v3+json");
  // An exact match: the caller's User-Agent stands alone, with nothing of the client's own added
  // to it.
  EXPECT_EQ(seen[0].header("user-agent"), "custom/1");
  EXPECT_EQ(seen[0].header("authorization"), "");
}

}  // namespace
