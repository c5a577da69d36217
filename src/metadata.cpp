/*
 * Turns a Go import path into a GitHub owner and repository, then asks the GitHub API for that
 * repository's description or licence. A path under github.com is answered from its own text; any
 * other path costs a web request for its discovery page, whose meta tags are searched. Both API
 * lookups go through findGitHubRepo, so they work on the same checked pair. No lookup result is
 * kept here, so asking for both repeats the discovery.
 */
#include "metadata.h"

#include <fmt/format.h>

#include <vector>

#include "platform/format.h"
#include "platform/github.h"
#include "platform/html_meta.h"
#include "platform/http.h"
#include "platform/vcs.h"

namespace quarnel {

namespace {

// Discovery pages are small; a larger answer is refused, not read on.

// The meta match: tag `tagName` with exactly `fieldCount` fields, the first
// being the import path, the third pointing at a GitHub repository.
std::string metaMatch(const std::string& name, const std::string& content, std::string_view tagName,
                      size_t fieldCount, std::string_view gopkg) {
  if (name != tagName) return "";
  std::vector<std::string_view> f = splitFields(content);
  // The size test must come first: it guarantees that f[0] here and f[2] below exist.
  if (f.size() != fieldCount || f[0] != gopkg) return "";
  std::string ownerRepo;
  // The capture ends before the next slash, so a field holding github.com/o/r/tree/main yields
  // o/r, while one ending in o/r.git still needs the suffix cut below.
  if (!RE2::PartialMatch(f[2], githubRegexp(), &ownerRepo)) return "";
  if (ownerRepo.ends_with(".git")) ownerRepo.resize(ownerRepo.size() - 4);
  return ownerRepo;
}

// Leaving out ':', '@' and '%' keeps a port, user information or escapes out of the host part of
// the URL.
bool hostCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Characters that stay as they are in the path of the discovery URL; every
// other byte is percent-encoded, so the import path cannot add a query, a
// fragment or user information.
bool pathCharacter(char c) {
  static constexpr std::string_view kept = "-._~/!$&'()*+,;=:@";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kept.find(c) != std::string_view::npos;
}

Result<std::string> discoveryUrl(std::string_view gopkg) {
  size_t slash = gopkg.find('/');
  // Without a slash, find gives npos and substr takes the whole path as the host.
  std::string_view host = gopkg.substr(0, slash);
  bool validHost = !host.empty();
  for (char c : host) validHost = validHost && hostCharacter(c);
  if (!validHost) return makeError(fmt::format("invalid host name {} in import path", quote(host)));
  std::string url = "https://" + std::string(host);
  if (slash != std::string_view::npos) {
    for (char c : gopkg.substr(slash)) {
      // The cast keeps bytes above 0x7F from being formatted as negative numbers where char is
      // signed. '%' is not a kept character, so "a b%" becomes "a%20b%25".
      url += pathCharacter(c) ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return url + "?go-get=1";
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& githubLicenseToSPDXLicense() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"apache-2.0", "Apache-2.0"},     {"artistic-2.0", "Artistic-2.0"},
      {"bsd-2-clause", "BSD-2-Clause"}, {"bsd-3-clause", "BSD-3-Clause"},
      {"cc0-1.0", "CC0-1.0"},           {"gpl-2.0", "GPL-2.0-only"},
      {"gpl-3.0", "GPL-3.0-only"},      {"isc", "ISC"},
      {"lgpl-2.1", "LGPL-2.1-only"},    {"lgpl-3.0", "LGPL-3.0-only"},
      {"mit", "MIT"},                   {"mpl-2.0", "MPL-2.0"},
  };
  return table;
}

const RE2& githubRegexp() {
  // QuoteMeta escapes the dot, which would otherwise match any character.
  static const RE2 re(RE2::QuoteMeta(std::string(kGitHubWebHost)) + "/([^/]+/[^/]+)");
  return re;
}

std::string findGitHubOwnerRepoInPage(std::string_view page, std::string_view gopkg) {
  for (const HtmlElement& meta : findHtmlElements(page, "meta")) {
    // Declared inside the loop so that a tag lacking one attribute cannot inherit the value of the
    // tag before it.
    std::string name, content;
    for (const HtmlAttribute& a : meta.attributes) {
      if (a.name == "name") name = a.value;
      if (a.name == "content") content = a.value;
    }
    if (auto r = metaMatch(name, content, "go-import", 3, gopkg); !r.empty()) return r;
    if (auto r = metaMatch(name, content, "go-source", 4, gopkg); !r.empty()) return r;
  }
  return "";
}

Result<std::string> findGitHubOwnerRepo(std::string_view gopkg) {
  std::string prefix = std::string(kGitHubWebHost) + "/";
  // The prefix includes the slash, so a host that merely begins with the same letters goes to
  // discovery. The rest is returned uncut; its shape is checked in findGitHubRepo.
  if (gopkg.starts_with(prefix)) return std::string(gopkg.substr(prefix.size()));

  auto url = discoveryUrl(gopkg);
  // A refused host name carries the same prefix as a failed request, although nothing was sent.
  if (!url) return wrap("HTTP get", url.error());
  HttpRequest request;
  request.url = *url;
  request.maxBodyBytes = kMaxDiscoveryPageBytes;
  auto response = httpGet(request);
  if (!response) return wrap("HTTP get", response.error());
  // The status is not looked at: an error page may still carry the tags.
  std::string ownerRepo = findGitHubOwnerRepoInPage(response->body, gopkg);
  if (ownerRepo.empty()) return makeError(quote(gopkg) + " is not on GitHub");
  return ownerRepo;
}

Result<GitHubOwnerRepo> findGitHubRepo(std::string_view gopkg) {
  auto ownerRepo = findGitHubOwnerRepo(gopkg);
  if (!ownerRepo) return wrap("find GitHub owner repo", ownerRepo.error());
  size_t slash = ownerRepo->find('/');
  // Exactly one slash is accepted: "o/r" splits into "o" and "r", while "o/r/sub" is an error.
  if (slash == std::string::npos || ownerRepo->find('/', slash + 1) != std::string::npos) {
    return makeError(
        fmt::format("invalid GitHub repo: {} does not follow owner/repo", quote(*ownerRepo)));
  }
  return GitHubOwnerRepo{ownerRepo->substr(0, slash), ownerRepo->substr(slash + 1)};
}

Result<std::string> getDescriptionForGopkg(std::string_view gopkg) {
  auto found = findGitHubRepo(gopkg);
  if (!found) return wrap("find GitHub repo", found.error());
  auto repository = getRepository(gitHub(), found->owner, found->repo);
  if (!repository) return repository.error();
  return std::string(trimSpace(repository->description));
}

Result<std::string> getLicenseForGopkg(std::string_view gopkg) {
  auto found = findGitHubRepo(gopkg);
  if (!found) return wrap("find GitHub repo", found.error());
  auto key = getLicenseKey(gitHub(), found->owner, found->repo);
  if (!key) return wrap("get license for Go package", key.error());
  const auto& table = githubLicenseToSPDXLicense();
  auto it = table.find(*key);
  // An unmapped key counts as success, so only the text tells the caller that no identifier was
  // found.
  if (it == table.end()) return std::string("TODO");
  return it->second;
}

}  // namespace quarnel
