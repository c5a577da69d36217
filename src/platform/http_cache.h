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

/// The cache: entries by URL, and the clock it judges freshness by.
struct HttpCache {
  std::map<std::string, HttpCacheEntry> entries;
  UnixClock now;  ///< the system clock when empty
};

/// GET `request` through the cache: served from memory when fresh,
/// revalidated when stale, else sent with `send` (httpGet when `send` is
/// empty). Errors are send's own.
Result<HttpResponse> cachedGet(HttpCache& cache, const HttpRequest& request, const HttpSend& send);

/// The first value of the header `name` (case-insensitive), or "".
std::string headerValue(const std::vector<HttpHeader>& headers, std::string_view name);

/// Whether the response carries the cache's mark.
bool servedFromCache(const HttpResponse& response);

/// Seconds since the Unix epoch of an IMF-fixdate ("Sun, 06 Nov 1994
/// 08:49:37 GMT"), or -1 when the text is not one.
int64_t parseHttpDate(std::string_view text);

}  // namespace quarnel
