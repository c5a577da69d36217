/*
 * Answers repository, licence and README queries against the GitHub REST API through a cached HTTP
 * transport, and converts Base64 both ways. Each query builds a path of escaped segments and hands
 * it to getObject, which turns it away locally while the rate limit is known to be used up,
 * otherwise sends it with credentials and makes an error of a status outside 2xx. The query then
 * picks its strings out of the JSON object. Requests on one client share its cache and its last
 * known rate, the latter under rateMutex.
 */
#include "forge/github.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "forge/forge.h"
#include "platform/format.h"

namespace quarnel {

namespace {

using nlohmann::json;

// The process-wide client, made on first use unless initGitHub came first.
std::unique_ptr<GitHubClient>& processClient() {
  static std::unique_ptr<GitHubClient> client;
  return client;
}
// Held around each access to the pointer, since both initGitHub and gitHub may assign it. It does
// not cover requests made through the reference that gitHub hands out.
std::mutex processClientMutex;

// Returns a copy made under the lock, so the caller can test and print it without holding
// rateMutex during a request.
GitHubRateLimit rateOf(GitHubClient& client) {
  std::lock_guard lock(client.rateMutex);
  return client.rate;
}

int64_t nowOf(const GitHubClient& client) {
  return client.now ? client.now() : static_cast<int64_t>(std::time(nullptr));
}

// Owner and repository come from import paths and discovery pages: each
// stays one path segment ("..", "?", "#" included).
std::string repoPath(std::string_view owner, std::string_view repo) {
  return "repos/" + forgePathSegment(owner) + "/" + forgePathSegment(repo);
}

// gmtime_r fills the local `tm`, where gmtime would share one buffer between threads. The time 0
// gives "1970-01-01 00:00:00 UTC".
std::string utcTime(int64_t unixTime) {
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// The whole text must be the number: "60" passes, "60s" and "" do not. `out` may be written even
// when the result is false, as from_chars stores the 60 of "60s".
bool parseInt(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Without a readable remaining count and reset time `rate` stays as it was, so an answer lacking
// these headers does not erase what is known.
void updateRate(GitHubRateLimit& rate, const HttpResponse& response) {
  int64_t remaining = 0, reset = 0, limit = -1;
  if (!parseInt(headerValue(response.headers, "X-RateLimit-Remaining"), remaining) ||
      !parseInt(headerValue(response.headers, "X-RateLimit-Reset"), reset)) {
    return;
  }
  // Only the limit is optional. It is set back to -1 because a rejected text may have left its
  // leading digits in it.
  if (!parseInt(headerValue(response.headers, "X-RateLimit-Limit"), limit)) limit = -1;
  rate = GitHubRateLimit{true, limit, remaining, reset};
}

// With nothing remaining and a reset at 1000, a request is held back at 999 but goes out at 1000,
// and its answer can then renew the rate.
bool rateUsedUp(const GitHubRateLimit& rate, int64_t now) {
  return rate.known && rate.remaining <= 0 && rate.reset > now;
}

// The 403 here is fixed text, as no response exists. A limit of 60 reads "API rate limit of 60
// still exceeded"; -1 leaves out the " of 60".
Error rateStillExceeded(const std::string& url, const GitHubRateLimit& rate) {
  std::string of = rate.limit >= 0 ? fmt::format(" of {}", rate.limit) : "";
  return makeError(
      fmt::format("GET {}: 403 API rate limit{} still exceeded, not making remote request. "
                  "[rate reset at {}]",
                  url, of, utcTime(rate.reset)));
}

// One entry of GitHub's "errors" list in a short readable form.
std::string errorDetail(const json& e) {
  // Strings are taken as they are and other non-objects as JSON text. An object gives its
  // non-empty strings in the order of the key list: code "missing" with field "title" becomes
  // "title missing".
  if (e.is_string()) return e.get<std::string>();
  if (!e.is_object()) return e.dump();
  std::string out;
  for (const char* key : {"resource", "field", "code", "message"}) {
    auto it = e.find(key);
    if (it == e.end() || !it->is_string() || it->get<std::string>().empty()) continue;
    if (!out.empty()) out += ' ';
    out += it->get<std::string>();
  }
  return out;
}

Error apiError(const std::string& url, const HttpResponse& response) {
  std::string message;
  std::string details;
  // With exceptions off, a body that is not JSON gives a discarded value, which is no object, so
  // the message falls back to forgeReasonOf.
  json body = json::parse(response.body, nullptr, false);
  if (body.is_object()) {
    if (auto m = body.find("message"); m != body.end() && m->is_string()) message = *m;
    if (auto list = body.find("errors"); list != body.end() && list->is_array()) {
      for (const auto& e : *list) {
        if (!details.empty()) details += ' ';
        details += errorDetail(e);
      }
    }
  }
  if (message.empty()) message = forgeReasonOf(response);
  // Judged by this response's own headers rather than client.rate, which another thread may have
  // changed meanwhile.
  GitHubRateLimit rate;
  updateRate(rate, response);
  bool rateLimited = (response.status == 403 || response.status == 429) && rate.known &&
                     rate.remaining <= 0;
  std::string tail = rateLimited ? "rate reset at " + utcTime(rate.reset) : details;
  std::string text = fmt::format("GET {}: {} {}", url, response.status, terminalSafe(message));
  if (!tail.empty()) text += " [" + terminalSafe(tail) + "]";
  return makeError(text);
}

// The authenticating transport: basic authentication always, the one-time
// password when there is one, on a copy of the request.
Result<HttpResponse> sendAuthenticated(GitHubClient& client, const HttpRequest& request) {
  HttpRequest copy = request;
  copy.basicAuth = BasicAuth{client.user, client.password};
  // Like the password, the one-time password never follows a redirect to
  // another host.
  if (!client.otp.empty()) copy.credentialHeaders.push_back({"X-GitHub-OTP", client.otp});
  return cachedGet(client.cache, copy, client.send);
}

// GET baseUrl+path, answered with a JSON object.
Result<json> getObject(GitHubClient& client, const std::string& path) {
  // Plain concatenation: baseUrl must end in a slash and the path must not begin with one.
  std::string url = client.baseUrl + path;
  // This comes before the cache is asked, so a used-up limit holds back every query on this client
  // until the reset.
  if (GitHubRateLimit rate = rateOf(client); rateUsedUp(rate, nowOf(client))) return rateStillExceeded(url, rate);

  HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/vnd.github.v3+json"},
                     {"X-GitHub-Api-Version", "2022-11-28"},
                     {"User-Agent", "quarnel/" QUARNEL_VERSION}};
  request.maxBodyBytes = client.maxBodyBytes;
  auto response = sendAuthenticated(client, request);
  if (!response) return response.error();
  // An answer out of the cache tells nothing new about the limit; its old headers must not
  // overwrite a newer rate.
  if (!servedFromCache(*response)) {
    std::lock_guard lock(client.rateMutex);
    updateRate(client.rate, *response);
  }
  // Checked only after the rate is recorded, so that the 403 reporting a used-up limit also holds
  // back the next request.
  if (response->status < 200 || response->status > 299) return apiError(url, *response);

  json body = json::parse(response->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return makeError(fmt::format("GET {}: malformed JSON response", url));
  }
  return body;
}

}  // namespace

// The client contains a mutex and cannot be moved, so it is built in place on the heap and its
// ownership passed on.
std::unique_ptr<GitHubClient> makeGitHubClient(std::string user, std::string password,
                                               std::string otp) {
  auto client = std::make_unique<GitHubClient>();
  client->user = std::move(user);
  client->password = std::move(password);
  client->otp = std::move(otp);
  return client;
}

// Assigning the new client destroys the old one, and references obtained from gitHub() before that
// dangle.
void initGitHub(std::string user, std::string password, std::string otp) {
  auto client = makeGitHubClient(std::move(user), std::move(password), std::move(otp));
  std::lock_guard lock(processClientMutex);
  processClient() = std::move(client);
}

GitHubClient& gitHub() {
  std::lock_guard lock(processClientMutex);
  if (!processClient()) processClient() = makeGitHubClient("", "", "");
  return *processClient();
}

Result<GitHubRepository> getRepository(GitHubClient& client, std::string_view owner,
                                       std::string_view repo) {
  std::string path = repoPath(owner, repo);
  auto body = getObject(client, path);
  if (!body) return body.error();
  auto description = forgeStringMember(*body, "description", client.baseUrl + path);
  if (!description) return description.error();
  return GitHubRepository{std::move(*description)};
}

Result<std::string> getLicenseKey(GitHubClient& client, std::string_view owner,
                                  std::string_view repo) {
  // getObject puts baseUrl in front itself; the full URL is built here only for forgeLicenseKey.
  std::string url = client.baseUrl + repoPath(owner, repo) + "/license";
  auto body = getObject(client, repoPath(owner, repo) + "/license");
  if (!body) return body.error();
  return forgeLicenseKey(*body, url);
}

Result<GitHubReadme> getReadme(GitHubClient& client, std::string_view owner,
                               std::string_view repo) {
  std::string url = client.baseUrl + repoPath(owner, repo) + "/readme";
  auto body = getObject(client, repoPath(owner, repo) + "/readme");
  if (!body) return body.error();
  GitHubReadme readme;
  auto name = forgeStringMember(*body, "name", url);
  if (!name) return name.error();
  auto content = forgeStringMember(*body, "content", url);
  if (!content) return content.error();
  auto encoding = forgeStringMember(*body, "encoding", url);
  if (!encoding) return encoding.error();
  // The member is looked up again because the extracted string cannot tell null from "", a
  // difference readmeContent needs.
  auto it = body->find("content");
  readme.hasContent = it != body->end() && !it->is_null();
  readme.name = std::move(*name);
  readme.content = std::move(*content);
  readme.encoding = std::move(*encoding);
  return readme;
}

// Empty content marked base64 decodes to "", but null content is an error. Without an encoding the
// content is returned as sent.
Result<std::string> readmeContent(const GitHubReadme& readme) {
  if (readme.encoding == "base64") {
    if (!readme.hasContent) return makeError("malformed response: base64 encoding of null content");
    return decodeBase64(readme.content);
  }
  if (readme.encoding.empty()) return readme.content;
  return makeError("unsupported content encoding: " + quote(readme.encoding));
}

// Each character adds six bits to `quantum`, and four of them make three bytes: "TWFu" is 19, 22,
// 5, 46 and gives "Man". Reported positions count the skipped line breaks too.
Result<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  auto illegal = [](size_t at) {
    return makeError(fmt::format("illegal base64 data at input byte {}", at));
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t quantum = 0;
  int filled = 0;   // characters of the current quantum
  int padding = 0;  // "=" seen at the end
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Padding completes a quantum of two or three characters.
      if (filled + padding < 2) return illegal(i);
      ++padding;
      // "QQ===" fails here at byte 4, while "TWFu=" fails the check above, since a full quantum
      // has set `filled` back to 0.
      if (filled + padding > 4) return illegal(i);
      continue;
    }
    int v = value(c);
    // Nothing but line breaks and further padding may follow a "=", so "QQ==QQ==" fails at byte 4.
    if (v < 0 || padding > 0) return illegal(i);
    quantum = (quantum << 6) | static_cast<uint32_t>(v);
    if (++filled == 4) {
      out += static_cast<char>(quantum >> 16);
      out += static_cast<char>(quantum >> 8);
      out += static_cast<char>(quantum);
      quantum = 0;
      filled = 0;
    }
  }
  if (padding > 0) {
    if (filled + padding != 4) return illegal(text.size());
    if (filled == 2) {
      // Two characters hold 12 bits, of which the upper eight are the byte: "QQ==" gives 1040, and
      // 1040 >> 4 is 65, "A". Three characters hold 18 bits and two bytes, hence the shifts by 10
      // and 2.
      out += static_cast<char>(quantum >> 4);
    } else {
      out += static_cast<char>(quantum >> 10);
      out += static_cast<char>(quantum >> 2);
    }
  } else if (filled != 0) {
    // Text that stops inside a quantum without padding, such as "QQ", is reported one past its
    // last byte.
    return illegal(text.size());
  }
  return out;
}

std::string encodeBase64(std::string_view data) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Through unsigned char, because a negative char would be sign-extended and set the bits of
    // its neighbours.
    uint32_t n = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // One or two bytes are left, placed as if zeros followed. A lone "A" gives 16 and 16, so
    // "QQ==".
    uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace quarnel
