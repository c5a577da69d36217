// The HTTP cache's reading of response and request headers, over a script
// of requests and answers. Input: groups of three NUL-separated fields: a
// control field (URL, request variant, clock step, status), the answer's
// header lines ("Name: value"), and its body.
// Properties: an answer marked as from the cache has the body the network
// last gave for its URL (a 304 gives none); a request with no-cache or
// no-store goes to the network; a date the parser accepts prints back as
// the same text (no day 31 of February, no hour 99).
#include <ctime>
#include <map>

#include "fuzz_support.h"
#include "platform/format.h"
#include "platform/http_cache.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::headerLines;
using quarnel::fuzz::shown;

namespace {

void checkDate(std::string_view text) {
  int64_t t = parseHttpDate(text);
  if (t < 0) return;
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  check(gmtime_r(&tt, &tm) != nullptr, "an accepted date is a time", shown(text));
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  check(std::string_view(buf).substr(3) == text.substr(3), "an accepted date prints back as itself",
        shown(text) + " read as " + buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = quarnel::fuzz::fieldsOf(data, size, 48);
  static const int kStatuses[] = {200, 200, 304, 404, 203, 204, 301, 410, 500, 206, 300, 501};
  static const char* const kRequestCc[] = {"", "", "no-cache", "no-store", "max-age=0", "max-age=10"};

  int64_t now = 1700000000;
  HttpCache cache;
  cache.now = [&now] { return now; };
  std::map<std::string, std::string> lastBody;  // the network's last body by URL
  for (size_t g = 0; g + 2 < f.size() || g == 0; g += 3) {
    std::string control = f[g];
    control.resize(4, '\0');
    auto byte = [&](size_t i) { return static_cast<unsigned char>(control[i]); };
    HttpRequest request;
    request.url = byte(0) % 2 ? "https://api.example/a" : "https://api.example/b";
    if (const char* cc = kRequestCc[byte(1) % 6]; *cc) request.headers.push_back({"Cache-Control", cc});
    request.headers.push_back({"Accept", byte(1) & 0x80 ? "text/html" : "application/json"});
    if (byte(1) & 0x40) request.basicAuth = BasicAuth{"user", byte(1) & 0x20 ? "one" : "two"};
    now += byte(2) % 16 == 15 ? INT32_MAX : byte(2) % 16;

    HttpResponse answer;
    answer.status = kStatuses[byte(3) % 12];
    answer.statusText = std::to_string(answer.status);
    answer.headers = headerLines(g + 1 < f.size() ? f[g + 1] : "");
    answer.body = g + 2 < f.size() ? f[g + 2] : "";
    for (const auto& h : answer.headers) checkDate(h.value);

    bool sent = false;
    HttpSend send = [&](const HttpRequest&) -> Result<HttpResponse> {
      sent = true;
      return answer;
    };
    Result<HttpResponse> got = cachedGet(cache, request, send);
    if (std::getenv("QUARNEL_FUZZ_TRACE")) {
      std::fprintf(stderr, "step %zu: %s cc=%s now=%lld sent=%d status=%d headers=%s body=%s -> %s%s\n", g / 3,
                   request.url.c_str(), headerValue(request.headers, "Cache-Control").c_str(),
                   static_cast<long long>(now), sent, answer.status, shown(g + 1 < f.size() ? f[g + 1] : "").c_str(),
                   shown(answer.body).c_str(), got.ok() ? shown(got->body).c_str() : "error",
                   got.ok() && servedFromCache(*got) ? " (from cache)" : "");
    }
    // A no-store request passes the cache by: what it gets is not the
    // cache's to know (the entry it has may stay).
    bool bypass = headerValue(request.headers, "Cache-Control") == "no-store";
    if (sent && answer.status != 304 && !bypass) lastBody[request.url] = answer.body;
    check(got.ok(), "the cache adds no errors of its own");
    if (servedFromCache(*got) && !(sent && answer.status != 304 && got->body == answer.body)) {
      check(lastBody.count(request.url) && got->body == lastBody[request.url],
            "a cached answer has the body the network last gave for its URL", request.url);
    }
    std::string cc = request.headers.empty() ? "" : headerValue(request.headers, "Cache-Control");
    if (cc == "no-cache" || cc == "no-store") check(sent, "no-cache and no-store go to the network", cc);
    if (g + 2 >= f.size()) break;
  }
  return 0;
}
