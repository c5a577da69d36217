// The user's git configuration, read once a run, and what it says about
// who may ask a server for its refs: quarnel over its own HTTP client, or
// git itself (which knows the user's rewrites, proxies and certificates).
//
// Threads: every function here is safe from several threads at once; the
// configuration is read by whichever call comes first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// One "key=value" of the configuration; the key as git lists it (section
/// and variable in lower case, a subsection as written).
struct GitConfigEntry {
  std::string key;
  std::string value;
  bool operator==(const GitConfigEntry&) const = default;
};

/// The entries of `git config -z -l` output ("key\nvalue" or a bare "key",
/// each ended by a NUL), in order.
std::vector<GitConfigEntry> parseGitConfigList(std::string_view output);

/// Why git itself must list the refs of the https URL `url` under
/// `config`, "" when quarnel may: a url.<base>.insteadOf or pushInsteadOf
/// whose value begins `url`, or an http.proxy, http.sslVerify,
/// http.sslCAInfo, http.sslCAPath, http.sslCert, http.sslKey,
/// http.extraHeader, http.cookieFile or http.followRedirects setting, plain
/// or for an http.<url>. subsection that may match the URL's host.
std::string gitOwnsUrl(const std::vector<GitConfigEntry>& config, std::string_view url);

/// The configuration git sees in the working directory (`git config -z -l`,
/// run once a run, in the environment of the git commands); an error when
/// git is missing or fails, kept for the rest of the run.
const Result<std::vector<GitConfigEntry>>& runGitConfig();

}  // namespace quarnel
