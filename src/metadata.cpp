#include "metadata.h"

namespace quarnel {

// Placeholders until the metadata lookups land.
Result<std::string> findGitHubOwnerRepo(std::string_view gopkg) {
  return makeError("\"" + std::string(gopkg) + "\" is not on GitHub");
}
Result<GitHubOwnerRepo> findGitHubRepo(std::string_view gopkg) {
  auto r = findGitHubOwnerRepo(gopkg);
  if (!r) return wrap("find GitHub owner repo", r.error());
  return makeError("not available");
}
Result<std::string> getDescriptionForGopkg(std::string_view) { return makeError("not available"); }
Result<std::string> getLicenseForGopkg(std::string_view) { return makeError("not available"); }

}  // namespace quarnel
