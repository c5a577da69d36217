/*
 * Holds the one "unsupported hoster" error, identified by its static address so that copies still
 * match under isError; tarballUrl returns it, and the other functions fail with unnamed errors.
 */
#include "pack/tarball.h"

namespace quarnel {

const Error& errUnsupportedHoster() {
  static const Error err = namedError("unsupported hoster", &err);
  return err;
}

// Placeholders until the tarball step lands.
Status tar(upstream&, const std::string&, const std::string&) { return makeError("not available"); }
Status tarballFromHoster(upstream&) { return makeError("not available"); }
Result<std::string> tarballUrl(const upstream&) { return errUnsupportedHoster(); }
Status downloadFile(const std::string&, const std::string&) { return makeError("not available"); }

}  // namespace quarnel
