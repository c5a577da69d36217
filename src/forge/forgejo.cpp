/*
 * Looks up a repository's description, default branch and licences, and fetches raw files, through
 * the Forgejo and Gitea REST API. Both calls start from repoUrl and leave sending and error
 * wording to the shared forge helpers, with plainMessageOf picking the server's message.
 */
#include "forge/forgejo.h"

#include <fmt/format.h>

namespace quarnel {

namespace {

std::string repoUrl(std::string_view apiBase, std::string_view owner, std::string_view repo) {
  return fmt::format("{}repos/{}/{}", apiBase, forgePathSegment(owner), forgePathSegment(repo));
}

}  // namespace

Result<ForgejoRepository> getForgejoRepository(ForgeClient& client, std::string_view apiBase,
                                               std::string_view owner, std::string_view repo) {
  std::string url = repoUrl(apiBase, owner, repo);
  auto body = forgeGetObject(client, url, plainMessageOf);
  if (!body) return body.error();
  ForgejoRepository r;
  auto description = forgeStringMember(*body, "description", url);
  if (!description) return description.error();
  auto branch = forgeStringMember(*body, "default_branch", url);
  if (!branch) return branch.error();
  r.description = std::move(*description);
  r.defaultBranch = std::move(*branch);
  auto licenses = body->find("licenses");
  // A missing, null or otherwise non-array member means no licence data and leaves the list empty;
  // only a wrong element inside an array is an error, and it discards the whole result.
  if (licenses != body->end() && licenses->is_array()) {
    for (const auto& l : *licenses) {
      if (!l.is_string()) {
        return forgeMalformed(url, "\"licenses\" holds a non-string");
      }
      r.licenses.push_back(l.get<std::string>());
    }
  }
  return r;
}

Result<std::optional<std::string>> getForgejoFile(ForgeClient& client, std::string_view apiBase,
                                                  std::string_view owner, std::string_view repo,
                                                  std::string_view file, std::string_view ref) {
  // The file keeps its slashes while the ref is encoded as one query value: "docs/a.md" on
  // "feature/x" becomes "raw/docs/a.md?ref=feature%2Fx".
  std::string url = fmt::format("{}/raw/{}?ref={}", repoUrl(apiBase, owner, repo), forgePath(file),
                                forgePathSegment(ref));
  return forgeGetRaw(client, url, plainMessageOf);
}

}  // namespace quarnel
