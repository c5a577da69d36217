// The refs of a repository asked over HTTPS by quarnel's own client, the
// way git asks: the smart protocol, version 2 first (ls-refs for the tags
// and, when asked, HEAD alone), version 0/1 where the server speaks no
// other, static hosting ("dumb" HTTP) where the first answer is not a smart
// one. Redirects are followed on the first request only.
//
// Threads: safe from several threads at once (the HTTP client's rules,
// platform/http.h).
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace quarnel {

/// The most of a ref list that is read.
constexpr int64_t kMaxRefListBytes = 32 << 20;

/// The refs of the https repository `repo` as `git ls-remote` prints them
/// ("<hash>\t<ref>" lines): the tags, and with `withHead` the commit HEAD
/// names first (none for a repository without one). nullopt where git must
/// decide instead: no answer at all, a 401 or 403 (credentials), any other
/// status but 200 and 404, a redirect that does not keep the path, or an
/// answer that is no ref list. Errors: "git ls-remote: repository '<repo>/'
/// not found" for a 404, as git words it; a list over kMaxRefListBytes;
/// an interrupt (isInterrupted).
std::optional<Result<std::string>> httpListRefs(const std::string& repo, bool withHead);

}  // namespace quarnel
