/*
 * Builds GitLab API v4 URLs and leaves the requests and the JSON member checks to the forge
 * helpers. The project and file calls share one URL prefix, and the first failing step ends a call
 * with its error. A project's defaultBranch and readmePath are in the form that getGitLabFile
 * takes as ref and file.
 */
#include "forge/gitlab.h"

#include <fmt/format.h>

namespace quarnel {

namespace {

using nlohmann::json;

std::string projectUrl(std::string_view apiBase, std::string_view path) {
  // The whole path is one id: every "/" of it encoded too.
  return fmt::format("{}projects/{}", apiBase, forgePathSegment(path));
}

}  // namespace

std::string gitLabReadmePath(std::string_view readmeUrl, std::string_view defaultBranch) {
  constexpr std::string_view marker = "/-/blob/";
  size_t at = readmeUrl.find(marker);
  if (at == std::string_view::npos) return "";
  std::string_view rest = readmeUrl.substr(at + marker.size());
  // The branch may hold "/" itself: take the one GitLab named as default.
  if (!defaultBranch.empty() && rest.starts_with(std::string(defaultBranch) + "/")) {
    rest.remove_prefix(defaultBranch.size() + 1);
  } else {
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return "";
    rest.remove_prefix(slash + 1);
  }
  // A query or fragment is not part of the repository path; with neither, find_first_of gives npos
  // and the whole rest stays.
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

Result<GitLabProject> getGitLabProject(ForgeClient& client, std::string_view apiBase,
                                       std::string_view path) {
  std::string url = projectUrl(apiBase, path) + "?license=true";
  auto body = forgeGetObject(client, url, plainMessageOf);
  if (!body) return body.error();
  GitLabProject project;
  auto description = forgeStringMember(*body, "description", url);
  if (!description) return description.error();
  auto branch = forgeStringMember(*body, "default_branch", url);
  if (!branch) return branch.error();
  auto readmeUrl = forgeStringMember(*body, "readme_url", url);
  if (!readmeUrl) return readmeUrl.error();
  project.description = std::move(*description);
  project.defaultBranch = std::move(*branch);
  // Reads the branch from project, since the local result was moved from two lines above.
  project.readmePath = gitLabReadmePath(*readmeUrl, project.defaultBranch);
  auto key = forgeLicenseKey(*body, url);
  if (!key) return key.error();
  project.licenseKey = std::move(*key);
  return project;
}

Result<std::optional<std::string>> getGitLabFile(ForgeClient& client, std::string_view apiBase,
                                                 std::string_view path, std::string_view file,
                                                 std::string_view ref) {
  // The file is encoded as one segment, slashes included, because GitLab expects the whole path as
  // a single id.
  std::string url = fmt::format("{}/repository/files/{}/raw?ref={}", projectUrl(apiBase, path),
                                forgePathSegment(file), forgePathSegment(ref));
  return forgeGetRaw(client, url, plainMessageOf);
}

}  // namespace quarnel
