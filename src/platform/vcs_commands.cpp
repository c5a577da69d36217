// The checkout and tag-listing commands of the version-control systems.
#include "platform/vcs.h"

namespace quarnel {

// Placeholders until the git commands land.
Status vcsCreate(const VcsCmd&, const std::string&, const std::string&) { return makeError("not available"); }
Status vcsCreateAtRevision(const VcsCmd&, const std::string&, const std::string&, const std::string&) {
  return makeError("not available");
}
Result<std::vector<std::string>> vcsTags(const VcsCmd&, const std::string&) { return makeError("not available"); }

}  // namespace quarnel
