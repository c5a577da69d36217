/*
 * Every lookup here returns the same "not available" error without reading its arguments or
 * touching the network, so callers get no repository data.
 */
#include "platform/github.h"

namespace quarnel {

// Placeholders until the REST client lands.
struct GitHubClient {};
// Keeps none of the credentials; gitHub() builds its client on first use, whether or not this ran.
void initGitHub(std::string, std::string, std::string) {}
GitHubClient& gitHub() {
  static GitHubClient client;
  return client;
}
Result<GitHubRepository> getRepository(GitHubClient&, std::string_view, std::string_view) {
  return makeError("not available");
}
Result<std::string> getLicenseKey(GitHubClient&, std::string_view, std::string_view) {
  return makeError("not available");
}
Result<GitHubReadme> getReadme(GitHubClient&, std::string_view, std::string_view) {
  return makeError("not available");
}
Result<std::string> readmeContent(const GitHubReadme&) { return makeError("not available"); }

}  // namespace quarnel
