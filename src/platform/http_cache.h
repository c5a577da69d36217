// A private in-memory HTTP cache for GET requests, placed between a client
// and the transport that really sends. Fresh entries (Cache-Control max-age,
// else Expires) are served from memory; stale ones with a validator are
// revalidated with If-None-Match / If-Modified-Since, and a 304 is answered
// from the stored response. Every response the cache serves carries
// "X-From-Cache: 1". no-store keeps a response out; no-cache forces
// revalidation. Vary is honoured.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http.h"

namespace quarnel {

/// Sends one GET request over the network (or a stand-in for it).
using HttpSend = std::function<Result<HttpResponse>(const HttpRequest&)>;

/// The current time in seconds since the Unix epoch.
using UnixClock = std::function<int64_t()>;

/// The header that marks a response served from the cache, and its value.
inline constexpr std::string_view kFromCacheHeader = "X-From-Cache";
inline constexpr std::string_view kFromCacheValue = "1";

/// One stored response and what is needed to judge its freshness.
struct HttpCacheEntry {
  HttpResponse response;
  int64_t responseTime = 0;              ///< when it arrived (or was revalidated)
  std::vector<HttpHeader> varyHeaders;   ///< request header values named by Vary
};

/// A mutex that a copy of its owner does not share: the copy gets its own.
struct HttpCacheLock {
  std::mutex mutex;
  HttpCacheLock() = default;
  HttpCacheLock(const HttpCacheLock&) {}
  HttpCacheLock& operator=(const HttpCacheLock&) { return *this; }
};

/// The cache: entries by URL, and the clock it judges freshness by.
/// `entries` and `now` are read and set directly only while no cachedGet
/// runs on the cache (setting it up, a test looking in); so are copying
/// and assigning it.
struct HttpCache {
  std::map<std::string, HttpCacheEntry> entries;
  UnixClock now;       ///< the system clock when empty
  HttpCacheLock lock;  ///< held by cachedGet around every use of `entries`
};

/// GET `request` through the cache: served from memory when fresh,
/// revalidated when stale, else sent with `send` (httpGet when `send` is
/// empty). Errors are send's own.
///
/// Threads: safe from several threads on one cache. The cache's lock is
/// held while the entries are read or changed, never while `send` runs, so
/// the requests of different threads go out side by side; two for the same
/// URL may both go out, and the later answer is the one kept. `send` and
/// `now` are called from the calling thread and must allow that.
Result<HttpResponse> cachedGet(HttpCache& cache, const HttpRequest& request, const HttpSend& send);

/// Whether the response carries the cache's mark.
bool servedFromCache(const HttpResponse& response);

/// Seconds since the Unix epoch of an IMF-fixdate ("Sun, 06 Nov 1994
/// 08:49:37 GMT"), or -1 when the text is not one.
int64_t parseHttpDate(std::string_view text);

}  // namespace quarnel
