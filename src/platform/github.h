// The GitHub REST API client: base https://api.github.com/, the v3 JSON
// media type, API version 2022-11-28, basic authentication on every request
// (also with empty credentials), X-GitHub-OTP when set, over an in-memory
// HTTP cache; rate limits honoured.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

struct GitHubClient;

/// Creates the process-wide client. Called once, at start.
void initGitHub(std::string user, std::string password, std::string otp);

/// The process-wide client (created by initGitHub).
GitHubClient& gitHub();

struct GitHubRepository {
  std::string description;  ///< "" when absent
};

struct GitHubReadme {
  std::string name;      ///< file name, "" when absent
  std::string content;   ///< as sent (Base64 for the usual encoding)
  std::string encoding;  ///< "base64" as a rule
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

/// The README's decoded content; an error when it does not decode.
Result<std::string> readmeContent(const GitHubReadme& readme);

}  // namespace quarnel
