/*
 * Answers GET requests from a map keyed by URL, keeping one response per URL. cachedGet drives
 * everything: it parses the request's Cache-Control, then under the lock looks for an entry whose
 * Vary values match and tests its freshness. A fresh entry is returned as a marked copy; a stale
 * one lends its validators to the outgoing request. The lock is released while the request is sent
 * and taken again to refresh, replace or erase the entry. The helpers in the unnamed namespace
 * take no lock, so those that touch entries rely on cachedGet holding it.
 */
#include "platform/http_cache.h"

#include <charconv>
#include <ctime>
#include <optional>
#include <set>

#include "platform/format.h"

namespace quarnel {

namespace {

bool hasHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (equalNoCase(h.name, name)) return true;
  }
  return false;
}

// Removes every line of that name before appending one, so the result holds the header exactly
// once, at the end. The name must not be a view into the same list, since the erase would
// invalidate it before it is copied.
void setHeader(std::vector<HttpHeader>& headers, std::string_view name, std::string value) {
  std::erase_if(headers, [&](const HttpHeader& h) { return equalNoCase(h.name, name); });
  headers.push_back({std::string(name), std::move(value)});
}

// Every value of the header, comma-joined as one field, the way HTTP
// allows a list header to be split over several lines.
std::string joinedValues(const std::vector<HttpHeader>& headers, std::string_view name) {
  std::string out;
  for (const auto& h : headers) {
    if (!equalNoCase(h.name, name)) continue;
    if (!out.empty()) out += ", ";
    out += h.value;
  }
  return out;
}

// Empty items are dropped: "a,, b" gives "a" and "b". The items are views into the argument, which
// is why callers keep the joined string in a local for as long as they use the list.
std::vector<std::string_view> splitList(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t comma = s.find(',');
    std::string_view item = trimSpace(s.substr(0, comma));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

// Cache-Control directives, names in lower case, values unquoted.
using Directives = std::map<std::string, std::string>;

Directives cacheControl(const std::vector<HttpHeader>& headers) {
  Directives out;
  const std::string joined = joinedValues(headers, "Cache-Control");
  for (std::string_view item : splitList(joined)) {
    size_t eq = item.find('=');
    std::string name = toLowerAscii(trimSpace(item.substr(0, eq)));
    std::string value;
    if (eq != std::string_view::npos) {
      std::string_view v = trimSpace(item.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      value = std::string(v);
    }
    // emplace leaves an existing key alone, so the first of two equal directives wins:
    // "max-age=60, max-age=10" yields 60.
    out.emplace(std::move(name), std::move(value));
  }
  return out;
}

// A delta-seconds value; nullopt when absent or not a number.
std::optional<int64_t> seconds(const Directives& d, const std::string& name) {
  auto it = d.find(name);
  if (it == d.end()) return std::nullopt;
  int64_t v = 0;
  const std::string& s = it->second;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole value has to be digits that fit: "60s" stops before the end, an empty value fails to
  // parse, and an overflowing one sets ec. All of them count as absent, so the caller falls back
  // to its next source.
  if (ec != std::errc() || ptr != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

std::optional<int64_t> ageHeader(const std::vector<HttpHeader>& headers) {
  std::string s = headerValue(headers, "Age");
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// Statuses a cache may keep without being told to (RFC 7231, 6.1).
bool cacheableStatus(int status) {
  static const std::set<int> statuses = {200, 203, 204, 300, 301, 404, 405, 410, 414, 501};
  return statuses.count(status) > 0;
}

// cachedGet calls this with the cache's lock held, so a custom clock must not call cachedGet on
// the same cache; the mutex is not recursive.
int64_t nowOf(const HttpCache& cache) {
  return cache.now ? cache.now() : static_cast<int64_t>(std::time(nullptr));
}

// The freshness lifetime from the stored response, in seconds; 0 when it
// gives none (no heuristic freshness: such entries are always revalidated).
int64_t freshnessLifetime(const HttpResponse& response) {
  Directives cc = cacheControl(response.headers);
  // A valid max-age decides even when it is 0; Expires is looked at only when max-age is missing
  // or unparsable.
  if (auto maxAge = seconds(cc, "max-age")) return *maxAge;
  std::string expires = headerValue(response.headers, "Expires");
  if (expires.empty()) return 0;
  int64_t expiresAt = parseHttpDate(expires);
  int64_t date = parseHttpDate(headerValue(response.headers, "Date"));
  // A malformed date, such as an Expires of "0", parses to -1 and gives no lifetime. The lifetime
  // is measured against the server's own Date, so a difference between its clock and ours does not
  // change it.
  if (expiresAt < 0 || date < 0 || expiresAt <= date) return 0;
  return expiresAt - date;
}

bool isFresh(const HttpCacheEntry& entry, const Directives& requestCc, int64_t now) {
  Directives cc = cacheControl(entry.response.headers);
  if (cc.count("no-cache") || requestCc.count("no-cache")) return false;
  // Time already spent in caches upstream counts too. With Age 30, max-age 60 and an arrival 20
  // seconds ago, the age is 50 and the entry is fresh; 10 seconds later it is 60, which is no
  // longer below the lifetime.
  int64_t age = ageHeader(entry.response.headers).value_or(0) + (now - entry.responseTime);
  int64_t lifetime = freshnessLifetime(entry.response);
  // The request can only shorten the lifetime, never extend it; its max-age=0 forces revalidation
  // of an entry that has just arrived.
  if (auto maxAge = seconds(requestCc, "max-age")) lifetime = std::min(lifetime, *maxAge);
  return age < lifetime;
}

bool hasValidator(const HttpResponse& response) {
  return hasHeader(response.headers, "ETag") || hasHeader(response.headers, "Last-Modified");
}

std::vector<std::string> varyNames(const HttpResponse& response) {
  std::vector<std::string> out;
  const std::string joined = joinedValues(response.headers, "Vary");
  for (std::string_view name : splitList(joined)) {
    out.push_back(toLowerAscii(name));
  }
  return out;
}

bool varyAllows(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (n == "*") return false;
  }
  return true;
}

// A header the request lacks is recorded with an empty value, so it later matches a request that
// lacks it or sends it empty.
std::vector<HttpHeader> varyValues(const std::vector<std::string>& names, const HttpRequest& request) {
  std::vector<HttpHeader> out;
  for (const auto& n : names) out.push_back({n, joinedValues(request.headers, n)});
  return out;
}

// The authorization and credential headers of a request are headers too,
// for Vary's sake.
HttpRequest withAuthHeaderNamed(const HttpRequest& request) {
  // The copy is used only to record and compare Vary values and is never sent. Basic credentials
  // are applied last and so replace any Authorization set before them.
  HttpRequest copy = request;
  for (const auto& h : request.credentialHeaders) setHeader(copy.headers, h.name, h.value);
  if (request.basicAuth) {
    // Only its identity matters here, not its encoded form.
    setHeader(copy.headers, "Authorization",
              "basic " + request.basicAuth->user + "\n" + request.basicAuth->password);
  }
  return copy;
}

bool varyMatches(const HttpCacheEntry& entry, const HttpRequest& request) {
  HttpRequest withAuth = withAuthHeaderNamed(request);
  for (const auto& h : entry.varyHeaders) {
    if (joinedValues(withAuth.headers, h.name) != h.value) return false;
  }
  return true;
}

bool storable(const HttpResponse& response, const Directives& requestCc) {
  if (!cacheableStatus(response.status)) return false;
  if (requestCc.count("no-store")) return false;
  Directives cc = cacheControl(response.headers);
  if (cc.count("no-store")) return false;
  if (!varyAllows(varyNames(response))) return false;
  // Without a lifetime or a validator the entry could never be used.
  return freshnessLifetime(response) > 0 || hasValidator(response);
}

// Overwrites whatever the URL had, including a response stored for other Vary values, so two
// variants requested in turn displace each other.
void store(HttpCache& cache, const HttpRequest& request, const HttpResponse& response, int64_t now) {
  HttpCacheEntry entry;
  entry.response = response;
  entry.responseTime = now;
  entry.varyHeaders = varyValues(varyNames(response), withAuthHeaderNamed(request));
  cache.entries[request.url] = std::move(entry);
}

// Works on its own copy, so the mark never gets into the stored entry.
HttpResponse marked(HttpResponse response) {
  setHeader(response.headers, kFromCacheHeader, std::string(kFromCacheValue));
  return response;
}

// A 304 refreshes the stored headers; the body and status stay.
void refreshHeaders(HttpCacheEntry& entry, const HttpResponse& notModified, int64_t now) {
  // These describe the stored body, which a 304 does not replace, so the stored values must stay
  // with it.
  static const std::set<std::string> keep = {"content-length", "content-encoding",
                                             "transfer-encoding", "content-type"};
  std::set<std::string> replaced;
  for (const auto& h : notModified.headers) {
    std::string name = toLowerAscii(h.name);
    if (keep.count(name)) continue;
    // Old lines are removed only when a name is first met. If the 304 carries two Cache-Control
    // lines, the first clears the stored ones and the second is added beside it instead of erasing
    // it.
    if (replaced.insert(name).second) {
      std::erase_if(entry.response.headers,
                    [&](const HttpHeader& old) { return equalNoCase(old.name, name); });
    }
    entry.response.headers.push_back(h);
  }
  entry.responseTime = now;
}

}  // namespace

bool servedFromCache(const HttpResponse& response) {
  return headerValue(response.headers, kFromCacheHeader) == kFromCacheValue;
}

int64_t parseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length check comes first because every index and substr below relies on 29 characters
  // being there.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return -1;
  auto number = [&](size_t pos, size_t len, int& out) {
    // Digits only: from_chars would also take a sign ("-0").
    for (size_t i = pos; i < pos + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return ec == std::errc() && ptr == text.data() + pos + len;
  };
  std::tm tm{};
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    if (text.substr(8, 3) == months[i]) month = i;
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (month < 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
      text[22] != ':' || !number(5, 2, day) || !number(12, 4, year) || !number(17, 2, hour) ||
      !number(20, 2, minute) || !number(23, 2, second)) {
    return -1;
  }
  // tm counts years from 1900 and months from 0, so Nov 1994 becomes 94 and 10.
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  std::time_t t = timegm(&tm);
  // timegm carries over what is out of range ("30 Feb", "99:00:00"); such
  // a text names no time.
  std::tm back{};
  // Converting back exposes the carry: 30 Feb 2023 returns as 2 March, so month and day differ. A
  // seconds field of 60 rolls into the next minute and is refused as well.
  if (gmtime_r(&t, &back) == nullptr || back.tm_year != year - 1900 || back.tm_mon != month ||
      back.tm_mday != day || back.tm_hour != hour || back.tm_min != minute || back.tm_sec != second) {
    return -1;
  }
  return static_cast<int64_t>(t);
}

Result<HttpResponse> cachedGet(HttpCache& cache, const HttpRequest& request, const HttpSend& sendOrEmpty) {
  static const HttpSend network = [](const HttpRequest& r) { return httpGet(r); };
  const HttpSend& send = sendOrEmpty ? sendOrEmpty : network;
  Directives requestCc = cacheControl(request.headers);
  // A caller that asks for no storage, or validates by itself, bypasses us.
  if (requestCc.count("no-store") || hasHeader(request.headers, "If-None-Match") ||
      hasHeader(request.headers, "If-Modified-Since")) {
    // This path neither reads nor changes the stored entry, and a 304 reaches the caller as it is.
    return send(request);
  }

  // The lock is held while the entries are read or changed, not while the
  // request is out: the entry being revalidated is a copy, stored again
  // when the answer is a 304.
  std::optional<HttpCacheEntry> revalidated;
  HttpRequest outgoing = request;
  {
    std::lock_guard lock(cache.lock.mutex);
    auto found = cache.entries.find(request.url);
    // On a Vary mismatch the request goes out without validators, and its answer then replaces or
    // erases the entry.
    if (found != cache.entries.end() && varyMatches(found->second, request)) {
      const HttpCacheEntry& entry = found->second;
      if (isFresh(entry, requestCc, nowOf(cache))) return marked(entry.response);
      std::string etag = headerValue(entry.response.headers, "ETag");
      std::string lastModified = headerValue(entry.response.headers, "Last-Modified");
      if (!etag.empty()) outgoing.headers.push_back({"If-None-Match", etag});
      if (!lastModified.empty()) outgoing.headers.push_back({"If-Modified-Since", lastModified});
      revalidated = entry;
    }
  }

  auto response = send(outgoing);
  // A failed send returns before the map is touched, so the stale entry stays available for the
  // next attempt.
  if (!response) return response;
  std::lock_guard lock(cache.lock.mutex);
  int64_t now = nowOf(cache);

  // Uses the copy taken earlier because another thread may have replaced or erased the map's entry
  // during the send. A 304 with no copy behind it falls through, is not storable, and is returned
  // unmarked.
  if (revalidated && response->status == 304) {
    refreshHeaders(*revalidated, *response, now);
    HttpResponse answer = marked(revalidated->response);
    cache.entries[request.url] = std::move(*revalidated);
    return answer;
  }
  if (storable(*response, requestCc)) {
    store(cache, request, *response, now);
  } else {
    // An answer that may not be kept also drops the older one: after a 500 or a no-store response
    // the next request starts without an entry.
    cache.entries.erase(request.url);
  }
  return response;
}

}  // namespace quarnel
