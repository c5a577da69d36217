// The upstream tarball: the hoster's release archive, or a local tar.xz.
#pragma once

#include <string>

#include "source/upstream.h"
#include "platform/error.h"
#include "platform/http.h"

namespace quarnel {

/// "unsupported hoster": the archive URL of this host is not known.
/// Recognised by identity (isError), never by its text.
const Error& errUnsupportedHoster();

/// Makes the temporary tarball of the checkout at <gopath>/src/<repo>: sets
/// u.tarPath, then u.compression (gz for the hoster's archive of a
/// release, xz for a local tar: <base>/ without .git and Godeps/_workspace,
/// through writeTarXz with the packager's xz settings). Errors: "create
/// temp file: ...", "tarball from hoster: ...", the tar child's "exit
/// status N", "xz: ...".
Status tar(upstream& u, const std::string& gopath, const std::string& repo);

/// Downloads the release archive of u.tag to u.tarPath with a "Download"
/// progress line, checking as it is written that it is whole gzip data (no
/// second pass over the file); errors of tarballUrl (errUnsupportedHoster
/// among them) and of downloadFile come back unchanged, those of the check,
/// once the download has succeeded, as "check download: ..." (see
/// GzipCheck).
Status tarballFromHoster(upstream& u);

/// The release archive URL for u.rr's repository URL, u.tag and
/// u.compression. Errors: "parse URL: ...", "incomplete repo URL: <url>", or
/// errUnsupportedHoster for a host outside the five known ones (a host with
/// a port matches none).
Result<std::string> tarballUrl(const upstream& u);

/// Streams the body of a 200 response for `url` into `filename` (created or
/// truncated); `observe`, when set, sees every piece written. Errors:
/// "create: ...", "http get: ...", "response: 404 Not Found", "copy: ...".
Status downloadFile(const std::string& filename, const std::string& url, const BodyObserver& observe = {});

}  // namespace quarnel
