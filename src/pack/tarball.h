// The upstream tarball: the hoster's release archive, or a local tar.xz.
#pragma once

#include <string>

#include "pack/upstream.h"
#include "platform/error.h"

namespace quarnel {

/// "unsupported hoster": the archive URL of this host is not known.
/// Recognised by identity (isError), never by its text.
const Error& errUnsupportedHoster();

/// Makes the temporary tarball: sets u.tarPath, then u.compression.
Status tar(upstream& u, const std::string& gopath, const std::string& repo);

/// Downloads the release archive of u.tag to u.tarPath.
Status tarballFromHoster(upstream& u);

/// The release archive URL of the repository, or errUnsupportedHoster.
Result<std::string> tarballUrl(const upstream& u);

/// Streams the body of a 200 response to `filename`.
Status downloadFile(const std::string& filename, const std::string& url);

}  // namespace quarnel
