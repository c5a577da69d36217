/*
 * Checks cachedGet and parseHttpDate without a network or a real clock. Most cases use a fixture
 * whose get() asks for one fixed URL through a cache that reads a settable clock, while a scripted
 * sender hands out one prepared answer per request and records what it was sent. A test queues its
 * answers first, then calls get(), moves the clock if age matters, and compares bodies, recorded
 * requests and the from-cache mark. The threaded case brings its own sender, because the scripted
 * one has no lock.
 */
#include "platform/http_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace quarnel {
namespace {

constexpr int64_t kStart = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
// Must name the same second as kStart: the Expires cases send it as Date while the clock reads
// kStart, so the answer is dated at the moment it arrives.
constexpr const char* kStartDate = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr const char* kUrl = "https://api.example/repos/o/r";

HttpResponse answer(int status, std::vector<HttpHeader> headers, std::string body) {
  HttpResponse r;
  r.status = status;
  r.statusText = std::to_string(status);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

// A stand-in for the network: records what is sent, answers from a script.
struct FakeNetwork {
  // Holds only the requests that got past the cache, in order, so sent[1] is the second one sent
  // and not the second call of get().
  std::vector<HttpRequest> sent;
  // Each request uses up one entry; an error entry plays a failed connection.
  std::deque<Result<HttpResponse>> script;
  HttpSend send() {
    // The function keeps a pointer to this object, so the FakeNetwork must outlive it and stay
    // where it is.
    return [this](const HttpRequest& r) -> Result<HttpResponse> {
      sent.push_back(r);
      // A request the test did not plan for fails its ok() check, where front() on an empty deque
      // would be undefined.
      if (script.empty()) return makeError("unexpected request");
      auto next = script.front();
      script.pop_front();
      return next;
    };
  }
};

struct CacheFixture : ::testing::Test {
  int64_t clock = kStart;
  HttpCache cache;
  FakeNetwork net;
  CacheFixture() {
    // Reads the member at each call, so adding to clock ages the entries with no further step.
    cache.now = [this] { return clock; };
  }
  Result<HttpResponse> get(std::vector<HttpHeader> headers = {}) {
    HttpRequest r;
    r.url = kUrl;
    r.headers = std::move(headers);
    return cachedGet(cache, r, net.send());
  }
};

// One row gives a first answer, a pause and what the second request must then do; the two expected
// validators are compared only when wantSent is true.
struct FreshnessCase {
  std::string name;
  int status;
  std::vector<HttpHeader> headers;  // of the first answer
  int64_t later;                    // seconds until the second request
  bool wantSent;                    // the second request reaches the network
  std::string wantIfNoneMatch;
  std::string wantIfModifiedSince;
};

TEST_F(CacheFixture, SecondRequestIsServedFreshRevalidatedOrSent) {
  const std::string lastMod = "Mon, 13 Nov 2023 10:00:00 GMT";
  // The lifetime excludes its last second: max-age=60 is served at 59 and sent at 60. Age: 50 plus
  // 10 seconds of waiting also reaches 60. Expires 22:14:20 minus Date 22:13:20 gives 60 seconds,
  // so 30 seconds later the answer is still fresh.
  const std::vector<FreshnessCase> cases = {
      {"within max-age", 200, {{"Cache-Control", "private, max-age=60"}}, 59, false, "", ""},
      {"max-age reached", 200, {{"Cache-Control", "max-age=60"}}, 60, true, "", ""},
      {"stale with etag", 200, {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}}, 61, true,
       "\"v1\"", ""},
      {"no lifetime, last-modified", 200, {{"Last-Modified", lastMod}}, 0, true, "", lastMod},
      {"no-store", 200, {{"Cache-Control", "no-store, max-age=60"}, {"ETag", "\"v1\""}}, 0, true,
       "", ""},
      {"no-cache always revalidates", 200,
       {{"Cache-Control", "no-cache, max-age=60"}, {"ETag", "W/\"v1\""}}, 0, true, "W/\"v1\"", ""},
      {"expires minus date", 200,
       {{"Date", kStartDate}, {"Expires", "Tue, 14 Nov 2023 22:14:20 GMT"}}, 30, false, "", ""},
      {"expires in the past", 200,
       {{"Date", kStartDate}, {"Expires", "Tue, 14 Nov 2023 22:00:00 GMT"}}, 0, true, "", ""},
      {"age header counts", 200, {{"Cache-Control", "max-age=60"}, {"Age", "50"}}, 10, true, "", ""},
      {"cache-control split over lines", 200,
       {{"Cache-Control", "private"}, {"cache-control", "max-age=60"}}, 10, false, "", ""},
      {"rate limited answers are not kept", 403, {{"Cache-Control", "max-age=60"}}, 0, true, "", ""},
      {"vary star", 200, {{"Cache-Control", "max-age=60"}, {"Vary", "*"}}, 0, true, "", ""},
      {"impossible expiry date", 200,
       {{"Date", kStartDate}, {"Expires", "Tue, 14 Nov 2023 99:14:20 GMT"}}, 30, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new cache empties it but also replaces its clock function, so now has to be set
    // again before the first get().
    cache = HttpCache{};
    cache.now = [this] { return clock; };
    net = FakeNetwork{};
    clock = kStart;
    net.script.push_back(answer(c.status, c.headers, "first"));
    // Queued for every row, but a row that is served from the cache leaves it unused; the body
    // therefore tells where the second answer came from.
    net.script.push_back(answer(200, {}, "second"));

    auto first = get();
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(servedFromCache(*first));
    clock += c.later;
    auto second = get();
    ASSERT_TRUE(second.ok());

    // Has to stop the test on a mismatch, because sent[1] below exists only when two requests went
    // out.
    ASSERT_EQ(net.sent.size(), c.wantSent ? 2u : 1u);
    if (c.wantSent) {
      EXPECT_EQ(headerValue(net.sent[1].headers, "If-None-Match"), c.wantIfNoneMatch);
      EXPECT_EQ(headerValue(net.sent[1].headers, "If-Modified-Since"), c.wantIfModifiedSince);
      EXPECT_EQ(second->body, "second");
      EXPECT_FALSE(servedFromCache(*second));
    } else {
      EXPECT_EQ(second->body, "first");
      EXPECT_EQ(headerValue(second->headers, "X-From-Cache"), "1");
    }
  }
}

// The 304 carries no Content-Type and no body, so both must come from the stored answer, while
// X-RateLimit-Remaining moves from 59 to 58 because the 304 names it again.
TEST_F(CacheFixture, NotModifiedIsAnsweredFromTheStoredResponseWithFreshHeaders) {
  net.script.push_back(answer(200, {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""},
                                    {"Content-Type", "application/json"}, {"X-RateLimit-Remaining", "59"}},
                              "{\"a\":1}"));
  net.script.push_back(answer(304, {{"Cache-Control", "max-age=120"}, {"ETag", "\"v1\""},
                                    {"X-RateLimit-Remaining", "58"}},
                              ""));
  ASSERT_TRUE(get().ok());
  clock += 61;
  auto revalidated = get();
  ASSERT_TRUE(revalidated.ok());
  EXPECT_EQ(revalidated->status, 200);
  EXPECT_EQ(revalidated->body, "{\"a\":1}");
  EXPECT_EQ(headerValue(revalidated->headers, "Content-Type"), "application/json");
  EXPECT_EQ(headerValue(revalidated->headers, "X-RateLimit-Remaining"), "58");
  EXPECT_TRUE(servedFromCache(*revalidated));

  // The 304's max-age now governs: fresh for two more minutes, no request.
  clock += 119;
  // This is 119 seconds after the 304, one short of its max-age of 120, though 180 after the first
  // answer. The script is empty by now, so a request would come back as an error.
  auto fresh = get();
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(servedFromCache(*fresh));
  EXPECT_EQ(net.sent.size(), 2u);
}

// None of the answers states a lifetime, so each call sends a request although the clock stands
// still. The third must carry "v2", which shows that the 200 replaced the validator along with the
// body.
TEST_F(CacheFixture, ChangedResourceReplacesTheEntry) {
  net.script.push_back(answer(200, {{"ETag", "\"v1\""}}, "old"));
  net.script.push_back(answer(200, {{"ETag", "\"v2\""}}, "new"));
  net.script.push_back(answer(304, {}, ""));
  ASSERT_TRUE(get().ok());
  auto changed = get();
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->body, "new");
  EXPECT_FALSE(servedFromCache(*changed));
  auto again = get();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(headerValue(net.sent[2].headers, "If-None-Match"), "\"v2\"");
  EXPECT_EQ(again->body, "new");
}

// Both requests name the same URL within max-age and differ only in basicAuth, which has to count
// as the Authorization header that Vary lists. A cache that overlooked this would give bob the
// body "alice's" and send one request instead of two.
TEST_F(CacheFixture, VaryKeepsCredentialsApart) {
  net.script.push_back(answer(200, {{"Cache-Control", "max-age=60"}, {"Vary", "Accept, Authorization"}},
                              "alice's"));
  net.script.push_back(answer(200, {{"Cache-Control", "max-age=60"}}, "bob's"));
  HttpRequest alice;
  alice.url = kUrl;
  alice.basicAuth = BasicAuth{"alice", "pw"};
  HttpRequest bob = alice;
  bob.basicAuth = BasicAuth{"bob", "pw"};

  ASSERT_TRUE(cachedGet(cache, alice, net.send()).ok());
  auto forBob = cachedGet(cache, bob, net.send());
  ASSERT_TRUE(forBob.ok());
  EXPECT_EQ(forBob->body, "bob's");
  EXPECT_EQ(net.sent.size(), 2u);
}

// The failed revalidation must reach the caller word for word and not be covered up by the stored
// body. The last 304 is empty, so "body" can only come from an entry that survived the failure.
TEST_F(CacheFixture, NetworkErrorsPassThroughAndLeaveTheEntry) {
  net.script.push_back(answer(200, {{"ETag", "\"v1\""}}, "body"));
  net.script.push_back(makeError("Get \"https://api.example/repos/o/r\": connection refused"));
  net.script.push_back(answer(304, {}, ""));
  ASSERT_TRUE(get().ok());
  auto failed = get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Get \"https://api.example/repos/o/r\": connection refused");
  auto later = get();
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->body, "body");
}

// The entry is still fresh, so a plain get() would send nothing. A caller with its own validator
// holds its own copy and needs to see the bare 304, not a stored 200.
TEST_F(CacheFixture, CallerConditionalRequestsBypassTheCache) {
  net.script.push_back(answer(200, {{"Cache-Control", "max-age=60"}}, "body"));
  net.script.push_back(answer(304, {}, ""));
  ASSERT_TRUE(get().ok());
  auto own = get({{"If-None-Match", "\"mine\""}});
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own->status, 304);
  EXPECT_FALSE(servedFromCache(*own));
}

// Threads sharing one cache, over URLs that are fresh, always revalidated
// (answered 304 or with a new body) and never stored: every answer is the
// one the network last gave for its URL, and the entries stay whole.
TEST(HttpCacheThreads, OneCacheHammeredFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  const std::vector<std::pair<std::string, std::vector<HttpHeader>>> urls = {
      {"https://api.example/fresh", {{"Cache-Control", "max-age=3600"}}},
      {"https://api.example/etag", {{"Cache-Control", "no-cache"}, {"ETag", "\"v\""}}},
      {"https://api.example/changing", {{"ETag", "\"w\""}}},
      {"https://api.example/uncached", {{"Cache-Control", "no-store"}}},
  };
  std::atomic<int> sends{0};
  HttpCache cache;
  cache.now = [] { return kStart; };
  // Answers depend only on the request and a table that never changes, so threads may call this at
  // the same time. The changing URL gets a full 200 even when its validator arrives.
  const HttpSend send = [&](const HttpRequest& r) -> Result<HttpResponse> {
    ++sends;
    for (const auto& [url, headers] : urls) {
      if (url != r.url) continue;
      if (url == "https://api.example/etag" && headerValue(r.headers, "If-None-Match") == "\"v\"") {
        return answer(304, headers, "");
      }
      return answer(200, headers, "body of " + url);
    }
    return makeError("unexpected request " + r.url);
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is copied because the loop changes it while threads run; the locals taken by
    // reference last until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        HttpRequest request;
        // Adding t makes neighbouring threads start on different URLs: in round 0, thread 0 asks
        // for the fresh one and thread 1 for the etag one.
        request.url = urls[static_cast<size_t>(i + t) % urls.size()].first;
        auto got = cachedGet(cache, request, send);
        // A 304 let through to the caller, an empty body and the body of another URL all count as
        // wrong.
        if (!got.ok() || got->status != 200 || got->body != "body of " + request.url) ++wrong;
      }
    });
  }
  // The entries are read directly below, so every thread must have ended first.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // The fresh URL went out at most once per thread that raced for it, every
  // other answer the cache gave without a request.
  EXPECT_LT(sends.load(), kThreads * kRounds);
  ASSERT_EQ(cache.entries.count("https://api.example/etag"), 1u);
  // Revalidations of this URL bring empty 304s, so the full text shows that they left the stored
  // body in place.
  EXPECT_EQ(cache.entries.at("https://api.example/etag").response.body, "body of https://api.example/etag");
  EXPECT_EQ(cache.entries.count("https://api.example/uncached"), 0u);
}

// The result is seconds since the epoch, with -1 for text that is not a valid date in this one
// form.
TEST(HttpDate, ParsesOnlyTheFixedForm) {
  EXPECT_EQ(parseHttpDate(kStartDate), kStart);
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), -1);
  EXPECT_EQ(parseHttpDate("Sun, 06 Xyz 1994 08:49:37 GMT"), -1);
  EXPECT_EQ(parseHttpDate("0"), -1);
  // fields out of range name no time (timegm would carry them over)
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 04:89:37 GMT"), -1);
  // February 2023 has 28 days; the leap day of 2024 at the end must still parse.
  EXPECT_EQ(parseHttpDate("Thu, 30 Feb 2023 08:49:37 GMT"), -1);
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 24:00:00 GMT"), -1);
  EXPECT_EQ(parseHttpDate("Sun, -6 Nov 1994 08:49:37 GMT"), -1);
  // A plain number conversion would read -0 as a legal 0, so checking the range alone would let
  // this through.
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:-0:37 GMT"), -1);
  EXPECT_EQ(parseHttpDate("Thu, 29 Feb 2024 23:59:59 GMT"), 1709251199);
}

}  // namespace
}  // namespace quarnel
