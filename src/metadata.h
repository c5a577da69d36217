// The GitHub repository behind an import path, its description and licence.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

/// "owner/repo" of the import path: directly for github.com paths, else
/// from the go-import / go-source tags of its discovery page.
Result<std::string> findGitHubOwnerRepo(std::string_view gopkg);

struct GitHubOwnerRepo {
  std::string owner;
  std::string repo;
};

/// findGitHubOwnerRepo split into owner and repository.
Result<GitHubOwnerRepo> findGitHubRepo(std::string_view gopkg);

/// The repository's description, trimmed ("" when it has none).
Result<std::string> getDescriptionForGopkg(std::string_view gopkg);

/// The SPDX identifier of the repository's licence, or "TODO".
Result<std::string> getLicenseForGopkg(std::string_view gopkg);

}  // namespace quarnel
