#include "check_version.h"

namespace quarnel {

// Placeholders until the version derivation lands.
Result<std::string> pkgVersionFromGit(const std::string&, upstream&, const std::string&, bool) {
  return makeError("not available");
}
std::string tagDerivedVersion(std::string_view tag) { return std::string(tag); }
bool isSemverTag(std::string_view) { return false; }

}  // namespace quarnel
