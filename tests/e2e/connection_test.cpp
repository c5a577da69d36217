// Connection reuse of the platform HTTPS client: requests to one host go
// over one connection for the run, what goes along with them stays per
// request. The server tells connections apart by the client's port.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "testnet.h"

namespace {

using quarnel::BasicAuth;
using quarnel::httpGet;
using quarnel::HttpRequest;

std::set<int> portsOf(const std::string& host) {
  std::set<int> ports;
  for (const auto& r : testnet::requests()) {
    if (r.host == host) ports.insert(r.remotePort);
  }
  return ports;
}

TEST(Connections, OneConnectionPerHostAndCredentialsPerRequest) {
  REQUIRE_TESTNET();
  testnet::serve("api.github.com", "/repos/o/r", {.body = "{}"});
  testnet::serve("example.test", "/page", {.body = "page"});
  // Alternating hosts, with and without credentials on the same connection.
  struct Step {
    std::string url;
    std::optional<BasicAuth> auth;
    std::string expectedAuth;
  };
  const std::vector<Step> steps = {
      {"https://api.github.com/repos/o/r", BasicAuth{"user", "secret"}, "Basic dXNlcjpzZWNyZXQ="},
      {"https://example.test/page", std::nullopt, ""},
      {"https://api.github.com/repos/o/r", std::nullopt, ""},
      {"https://example.test/page", BasicAuth{"other", "pw"}, "Basic b3RoZXI6cHc="},
      {"https://api.github.com/repos/o/r", BasicAuth{"user", "secret"}, "Basic dXNlcjpzZWNyZXQ="},
      {"https://api.github.com/repos/o/r", std::nullopt, ""},
  };
  for (const Step& s : steps) {
    auto got = httpGet({.url = s.url, .basicAuth = s.auth});
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->status, 200);
  }
  auto seen = testnet::requests();
  ASSERT_EQ(seen.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(seen[i].header("authorization"), steps[i].expectedAuth) << "request " << i;
  }
  EXPECT_EQ(portsOf("api.github.com").size(), 1u);
  EXPECT_EQ(portsOf("example.test").size(), 1u);
  EXPECT_NE(*portsOf("api.github.com").begin(), *portsOf("example.test").begin()) << "one connection per host";
}

// Many threads asking one HTTP/1.1 host at once (as outdated's and audit's
// workers do): no more connections than transfers in flight, and each one
// reused for the next rounds instead of closed and opened again.
TEST(Connections, ParallelRequestsReuseAtMostOneConnectionEach) {
  REQUIRE_TESTNET();
  testnet::serve("api.github.com", "/repos/o/r", {.body = "{}"});
  constexpr int kThreads = 12, kRounds = 6;
  std::latch start(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        auto got = httpGet({.url = "https://api.github.com/repos/o/r"});
        if (!got.ok()) failures[t] = got.error().message();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(testnet::requests().size(), size_t{kThreads * kRounds});
  EXPECT_LE(portsOf("api.github.com").size(), size_t{kThreads});
}

}  // namespace
