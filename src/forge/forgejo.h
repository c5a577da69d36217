// The Forgejo / Gitea REST API v1 client (codeberg.org): the repository,
// its licences where the server knows them, and raw files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "forge/forge.h"

namespace quarnel {

struct ForgejoRepository {
  std::string description;            ///< "" when null or absent
  std::string defaultBranch;          ///< "" when absent
  std::vector<std::string> licenses;  ///< SPDX identifiers as the server gives them; empty
                                      ///< also where it has no licence data (Forgejo)
};

/// GET <apiBase>repos/<owner>/<repo>, apiBase like "https://codeberg.org/api/v1/".
/// Errors like "GET <url>: 404 The target couldn't be found.".
Result<ForgejoRepository> getForgejoRepository(ForgeClient& client, std::string_view apiBase,
                                               std::string_view owner, std::string_view repo);

/// GET <apiBase>repos/<owner>/<repo>/raw/<file>?ref=<ref>: the raw bytes,
/// nullopt when there is no such file.
Result<std::optional<std::string>> getForgejoFile(ForgeClient& client, std::string_view apiBase,
                                                  std::string_view owner, std::string_view repo,
                                                  std::string_view file, std::string_view ref);

}  // namespace quarnel
