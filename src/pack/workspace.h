// The temporary workspace, the checkout and its clean-up.
#pragma once

#include <string>
#include <vector>

#include "upstream.h"
#include "platform/error.h"

namespace quarnel {

/// The whole source preparation; the workspace is removed on every way out.
/// Once an interrupt is recorded, the temporary tarball is removed too and
/// the error is errInterrupted (isInterrupted).
Result<upstream> makeUpstreamSourceTarball(const std::string& repo, const std::string& revision,
                                           bool forcePrerelease);

/// Resolves `repo`, stores the root in u.rr and checks it out under
/// `<gopath>/src/<root>`, at `rev` when not empty.
Status get(upstream& u, const std::string& gopath, const std::string& repo, const std::string& rev);

/// The vendor directories below `dir`, relative to it, in walk order.
Result<std::vector<std::string>> findVendorDirs(const std::string& dir);

}  // namespace quarnel
