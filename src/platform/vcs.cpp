/*
 * Answers version-control lookups with fixed results: one shared git entry, an error for each
 * import path and an empty reason.
 */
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

}  // namespace quarnel
