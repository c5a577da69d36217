// The GitLab REST API v4 client (gitlab.com, salsa.debian.org and any
// other GitLab): the project by its URL-encoded path with its licence, and
// raw files of the repository.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "forge/forge.h"

namespace quarnel {

struct GitLabProject {
  std::string description;    ///< "" when null or absent
  std::string licenseKey;     ///< GitLab's key in lower case ("apache-2.0"), "" when none
  std::string defaultBranch;  ///< "" when absent
  std::string readmePath;     ///< path of the README in the repository, "" when none
};

/// GET <apiBase>projects/<path, URL-encoded>?license=true, where apiBase is
/// like "https://gitlab.com/api/v4/" and path "group/sub/project". Errors
/// like "GET <url>: 404 Project Not Found".
Result<GitLabProject> getGitLabProject(ForgeClient& client, std::string_view apiBase,
                                       std::string_view path);

/// The raw bytes of `file` on `ref`; nullopt when GitLab has no such file.
Result<std::optional<std::string>> getGitLabFile(ForgeClient& client, std::string_view apiBase,
                                                 std::string_view path, std::string_view file,
                                                 std::string_view ref);

/// The repository path of the README from GitLab's readme_url (the web
/// page ".../-/blob/<branch>/<path>"); "" when it names none.
std::string gitLabReadmePath(std::string_view readmeUrl, std::string_view defaultBranch);

}  // namespace quarnel
