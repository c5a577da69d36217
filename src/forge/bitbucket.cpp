/*
 * Reads a repository's description and main branch, and the raw bytes of single files, through
 * Bitbucket's REST API. Both calls build on repoUrl and send through the shared forge helpers,
 * passing bitbucketMessageOf so that a failure is told in the server's own words. The main branch
 * from the first call can serve as the ref of the second.
 */
#include "forge/bitbucket.h"

#include <fmt/format.h>

namespace quarnel {

namespace {

using nlohmann::json;

// Bitbucket's error body: {"type": "error", "error": {"message": "..."}}.
std::string bitbucketMessageOf(const json& body) {
  auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return "";
  return plainMessageOf(*error);
}

std::string repoUrl(std::string_view apiBase, std::string_view workspace, std::string_view slug) {
  return fmt::format("{}repositories/{}/{}", apiBase, forgePathSegment(workspace), forgePathSegment(slug));
}

}  // namespace

Result<BitbucketRepository> getBitbucketRepository(ForgeClient& client, std::string_view apiBase,
                                                   std::string_view workspace, std::string_view slug) {
  std::string url = repoUrl(apiBase, workspace, slug);
  auto body = forgeGetObject(client, url, bitbucketMessageOf);
  if (!body) return body.error();
  BitbucketRepository r;
  auto description = forgeStringMember(*body, "description", url);
  if (!description) return description.error();
  r.description = std::move(*description);
  auto branch = body->find("mainbranch");
  // A null or missing mainbranch is no error; the name just stays empty.
  if (branch != body->end() && branch->is_object()) {
    auto name = forgeStringMember(*branch, "name", url);
    if (!name) return name.error();
    r.mainBranch = std::move(*name);
  }
  return r;
}

Result<std::optional<std::string>> getBitbucketFile(ForgeClient& client, std::string_view apiBase,
                                                    std::string_view workspace, std::string_view slug,
                                                    std::string_view file, std::string_view ref) {
  // The ref is encoded as one segment, so a branch "feature/x" becomes "feature%2Fx" and cannot
  // run into the file path, whose own slashes are kept.
  std::string url = fmt::format("{}/src/{}/{}", repoUrl(apiBase, workspace, slug), forgePathSegment(ref),
                                forgePath(file));
  return forgeGetRaw(client, url, bitbucketMessageOf);
}

}  // namespace quarnel
