// The GitHub repository behind an import path, its description and licence.
// Nothing here is fatal and nothing is logged: the spec writer decides.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "platform/error.h"

namespace quarnel {

/// The host of GitHub's web pages.
inline constexpr std::string_view kGitHubWebHost = "github.com";

/// GitHub's licence keys and the SPDX identifiers they stand for.
const std::map<std::string, std::string, std::less<>>& githubLicenseToSPDXLicense();

/// "github\.com/([^/]+/[^/]+)", unanchored: owner and repository anywhere in a text.
const RE2& githubRegexp();

/// The owner/repository text of a discovery page's meta tags for `gopkg`:
/// the first go-import (3 fields) or go-source (4 fields) tag whose first
/// field is `gopkg` and whose third points at GitHub; "" when none does.
std::string findGitHubOwnerRepoInPage(std::string_view page, std::string_view gopkg);

/// "owner/repo" of the import path: directly for github.com paths, else
/// from the go-import / go-source tags of its discovery page.
/// Errors: "HTTP get: ...", "\"<gopkg>\" is not on GitHub".
Result<std::string> findGitHubOwnerRepo(std::string_view gopkg);

struct GitHubOwnerRepo {
  std::string owner;
  std::string repo;
};

/// findGitHubOwnerRepo split into owner and repository. Errors:
/// "find GitHub owner repo: ...", "invalid GitHub repo: %q does not follow owner/repo".
Result<GitHubOwnerRepo> findGitHubRepo(std::string_view gopkg);

/// The repository's description, trimmed ("" when it has none). Errors:
/// "find GitHub repo: ...", or the API client's error as it is.
Result<std::string> getDescriptionForGopkg(std::string_view gopkg);

/// The SPDX identifier of the repository's licence, or "TODO" for a key not
/// in the table. Errors: "find GitHub repo: ...", "get license for Go package: ...".
Result<std::string> getLicenseForGopkg(std::string_view gopkg);

}  // namespace quarnel
