#include "platform/vcs.h"

namespace quarnel {

// Placeholders until the resolver lands.
const VcsCmd& gitVcs() {
  static const VcsCmd git{"Git", "git"};
  return git;
}
Result<RepoRoot> repoRootForImportPath(std::string_view importPath) {
  return makeError("unrecognized import path \"" + std::string(importPath) + "\"");
}
std::string invalidImportPathReason(std::string_view) { return ""; }
Status vcsCreate(const VcsCmd&, const std::string&, const std::string&) { return makeError("not available"); }
Status vcsCreateAtRevision(const VcsCmd&, const std::string&, const std::string&, const std::string&) {
  return makeError("not available");
}
Result<std::vector<std::string>> vcsTags(const VcsCmd&, const std::string&) { return makeError("not available"); }

}  // namespace quarnel
