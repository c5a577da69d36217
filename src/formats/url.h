// URLs from outside (the repository URL of a go-import page), split the
// way Go's net/url reads them: the host is everything of the authority
// after the last "@", port included, and malformed authorities, escapes
// and control characters are errors rather than guesses. Pure functions,
// safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

/// The parts of a URL that the tool reads.
struct UrlParts {
  std::string scheme;  ///< lower-cased; "" for a relative reference
  std::string host;    ///< with ":port" when the URL names one; "" without an authority
  std::string path;    ///< percent-decoded; the query and the fragment are dropped
};

/// Splits `raw`. Errors read like Go's: `parse "<url>": <reason>`, the
/// reason one of "net/url: invalid control character in URL", "missing
/// protocol scheme", "first path segment in URL cannot contain colon",
/// "net/url: invalid userinfo", "missing ']' in host", "invalid port
/// \":x\" after host", "invalid character \" \" in host name" or "invalid
/// URL escape \"%zz\"". Linear in the length of `raw`.
Result<UrlParts> parseUrl(std::string_view raw);

}  // namespace quarnel
