// The GitHub REST API client: base https://api.github.com/, the v3 JSON
// media type, API version 2022-11-28, basic authentication on every request
// (also with empty credentials), X-GitHub-OTP when set, over an in-memory
// HTTP cache; rate limits honoured.
//
// Errors of the API read "<method> <url>: <status> <GitHub's message>
// [<GitHub's error details>]"; for a used-up rate limit the brackets name
// the reset time instead: "[rate reset at 2006-01-02 15:04:05 UTC]".
// Network failures come back as the HTTP client reports them.
//
// Threads: the requests (getRepository, getLicenseKey, getReadme) are safe
// from several threads on one client: its cache locks its entries (see
// http_cache.h) and the client its rate limit. The client's settings
// (credentials, baseUrl, send, now, the cache's clock) are set before it is
// shared and not changed while a request runs. gitHub() is safe from any
// thread; initGitHub replaces the process-wide client and so belongs to the
// start of the process (or a test), before other threads use it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http_cache.h"

namespace quarnel {

/// The rate limit as the last response from the network told it.
struct GitHubRateLimit {
  bool known = false;
  int64_t limit = -1;     ///< -1 when not sent
  int64_t remaining = 0;
  int64_t reset = 0;      ///< Unix time
};

/// One client: where it sends, as whom, through which cache.
struct GitHubClient {
  std::string baseUrl = "https://api.github.com/";
  std::string user;
  std::string password;
  std::string otp;
  HttpCache cache;
  HttpSend send;      ///< the transport under the cache; httpGet when empty
  UnixClock now;      ///< the system clock when empty
  int64_t maxBodyBytes = 4 << 20;  ///< bound on every answer's body
  /// What the latest answer told; read directly only while no request runs.
  GitHubRateLimit rate;
  std::mutex rateMutex;  ///< guards `rate` while requests run
};

/// A client with these credentials over the network, with an empty cache.
std::unique_ptr<GitHubClient> makeGitHubClient(std::string user, std::string password,
                                               std::string otp);

/// Creates the process-wide client. Called once at start; a later call
/// replaces it (and its cache), which tests use to change credentials.
void initGitHub(std::string user, std::string password, std::string otp);

/// The process-wide client (one with empty credentials before initGitHub).
GitHubClient& gitHub();

struct GitHubRepository {
  std::string description;  ///< "" when absent
};

struct GitHubReadme {
  std::string name;      ///< file name, "" when absent
  std::string content;   ///< as sent (Base64 for the usual encoding)
  std::string encoding;  ///< "base64" as a rule
  bool hasContent = true;  ///< false when the content was null or absent
};

/// GET /repos/{owner}/{repo}. Errors like
/// `GET https://api.github.com/repos/o/r: 404 Not Found []`.
Result<GitHubRepository> getRepository(GitHubClient& client, std::string_view owner,
                                       std::string_view repo);

/// GET /repos/{owner}/{repo}/license: the licence key, "" when absent.
Result<std::string> getLicenseKey(GitHubClient& client, std::string_view owner,
                                  std::string_view repo);

/// GET /repos/{owner}/{repo}/readme.
Result<GitHubReadme> getReadme(GitHubClient& client, std::string_view owner,
                               std::string_view repo);

/// The README's decoded content; an error when it does not decode
/// ("illegal base64 data at input byte N", "unsupported content encoding: X").
Result<std::string> readmeContent(const GitHubReadme& readme);

/// Standard Base64 with padding; line breaks are skipped. Errors name the
/// offending input byte: "illegal base64 data at input byte N".
Result<std::string> decodeBase64(std::string_view text);

/// Standard Base64 with padding.
std::string encodeBase64(std::string_view data);

}  // namespace quarnel
