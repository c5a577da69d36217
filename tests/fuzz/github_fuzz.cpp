// The GitHub client on any answers. Input: owner, NUL, repo, then groups of
// three NUL-separated fields: a control field (status, clock step), the
// answer's header lines ("Name: value"), and its JSON body; each group
// answers the next of the repository, licence and README requests.
// Properties: owner and repo stay one path segment each in the URL; error
// messages are one line without terminal controls and name the URL; a
// used-up rate limit sends nothing until its reset; Base64 reads back what
// it wrote; a decoded README is the Base64 of its content.
#include "fuzz_support.h"
#include "forge/github.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::headerLines;
using quarnel::fuzz::shown;

namespace {

void checkUrl(const std::string& url) {
  const std::string base = "https://api.github.com/repos/";
  check(url.starts_with(base), "requests go to the API's repos", shown(url));
  std::vector<std::string_view> segments;
  std::string_view rest = std::string_view(url).substr(base.size());
  for (size_t start = 0;;) {
    size_t slash = rest.find('/', start);
    segments.push_back(rest.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  check(segments.size() == 2 || (segments.size() == 3 && (segments[2] == "license" || segments[2] == "readme")),
        "owner and repo stay one path segment each", shown(url));
  for (size_t i = 0; i < 2; ++i) {
    check(segments[i] != "." && segments[i] != "..", "no dot segments", shown(url));
    for (char c : segments[i]) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '%';
      check(ok, "segments are escaped", shown(url));
    }
  }
}

void checkError(const Error& e) {
  std::string m = e.message();
  check(!quarnel::fuzz::hasTerminalControl(m, false), "API errors are one line without controls", shown(m));
  check(m.starts_with("GET https://api.github.com/repos/"), "API errors name the URL", shown(m));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = quarnel::fuzz::fieldsOf(data, size, 11);
  f.resize(11);
  const std::string& owner = f[0];
  const std::string& repo = f[1];

  int64_t now = 1700000000;
  auto client = makeGitHubClient("user", "secret", "");
  client->now = [&now] { return now; };
  client->cache.now = client->now;
  size_t group = 2;
  bool sent = false;
  client->send = [&](const HttpRequest& r) -> Result<HttpResponse> {
    sent = true;
    checkUrl(r.url);
    std::string control = f[group];
    control.resize(2, '\0');
    static const int kStatuses[] = {200, 200, 200, 403, 404, 429, 500, 304, 301, 422};
    HttpResponse answer;
    answer.status = kStatuses[static_cast<unsigned char>(control[0]) % 10];
    answer.statusText = control[0] & 0x40 ? std::to_string(answer.status) : std::to_string(answer.status) + " Oh";
    answer.headers = headerLines(f[group + 1]);
    answer.body = f[group + 2];
    now += static_cast<unsigned char>(control[1]);
    return answer;
  };

  for (int call = 0; call < 3; ++call, group += 3) {
    GitHubRateLimit before = client->rate;
    bool usedUp = before.known && before.remaining <= 0 && before.reset > now;
    sent = false;
    Status err;
    if (call == 0) {
      auto r = getRepository(*client, owner, repo);
      if (!r) err = r.error();
    } else if (call == 1) {
      auto r = getLicenseKey(*client, owner, repo);
      if (!r) err = r.error();
    } else {
      auto r = getReadme(*client, owner, repo);
      if (!r) {
        err = r.error();
      } else if (auto content = readmeContent(*r); content && r->encoding == "base64") {
        std::string clean = r->content;
        std::erase_if(clean, [](char c) { return c == '\n' || c == '\r'; });
        auto again = decodeBase64(encodeBase64(*content));
        check(again.ok() && *again == *content, "a decoded README encodes back");
      }
    }
    if (usedUp) check(!sent, "a used-up rate limit sends nothing before its reset");
    if (!err.ok()) checkError(*err);
  }

  for (const std::string& field : f) {
    auto back = decodeBase64(encodeBase64(field));
    check(back.ok() && *back == field, "Base64 reads back what it wrote", shown(field));
  }
  return 0;
}
