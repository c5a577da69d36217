/*
 * Answers each workspace request with an unnamed "not available" error, leaving the passed
 * upstream untouched and creating nothing on disk.
 */
#include "pack/workspace.h"

namespace quarnel {

// Placeholders until the workspace lands.
Result<upstream> makeUpstreamSourceTarball(const std::string&, const std::string&, bool) {
  return makeError("not available");
}
Status get(upstream&, const std::string&, const std::string&, const std::string&) {
  return makeError("not available");
}
Result<std::vector<std::string>> findVendorDirs(const std::string&) { return makeError("not available"); }

}  // namespace quarnel
