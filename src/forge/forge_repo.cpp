/*
 * Decides whether a repository URL belongs to a known forge and, if so, splits it into kind, host
 * and path. forgeRepoOf looks the host up through forgeHostOf, strips the path's endings and lets
 * pathFits check its shape for that kind of forge. Whatever fails a step comes back as a default
 * ForgeRepo of kind none.
 */
#include "forge/forge_repo.h"

#include <array>
#include <vector>

#include "platform/format.h"

namespace quarnel {

namespace {

constexpr std::array<ForgeHost, 5> kForgeHosts{{
    {"gitlab.com", ForgeKind::gitlab, "https://gitlab.com/api/v4/"},
    {"salsa.debian.org", ForgeKind::gitlab, "https://salsa.debian.org/api/v4/"},
    {"codeberg.org", ForgeKind::forgejo, "https://codeberg.org/api/v1/"},
    {"bitbucket.org", ForgeKind::bitbucket, "https://api.bitbucket.org/2.0/"},
    {"git.sr.ht", ForgeKind::sourcehut, "https://git.sr.ht/"},
}};

// Path segments of forge repositories use these characters only; anything
// else (an escape, a query, a blank) gets no request and no URL line.
bool plainSegment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool pathFits(ForgeKind kind, const std::vector<std::string_view>& segments) {
  if (kind == ForgeKind::gitlab) {
    // GitLab nests groups, so "group/sub/project" fits; the other forges take exactly owner and
    // repository.
    if (segments.size() < 2) return false;
  } else if (segments.size() != 2) {
    return false;
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    std::string_view s = segments[i];
    // SourceHut's owners are "~name".
    if (kind == ForgeKind::sourcehut && i == 0) {
      if (!s.starts_with('~')) return false;
      // "~" is not among the plain characters, so it is taken off before the check; a lone "~"
      // leaves an empty name and is refused.
      s.remove_prefix(1);
    }
    if (!plainSegment(s)) return false;
  }
  return true;
}

}  // namespace

const ForgeHost* forgeHostOf(std::string_view host) {
  for (const ForgeHost& f : kForgeHosts) {
    if (f.host == host) return &f;
  }
  return nullptr;
}

ForgeRepo forgeRepoOf(std::string_view repoUrl) {
  constexpr std::string_view scheme = "https://";
  if (!repoUrl.starts_with(scheme)) return {};
  std::string_view rest = repoUrl.substr(scheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  const ForgeHost* forge = forgeHostOf(rest.substr(0, slash));
  if (!forge) return {};
  std::string_view path = rest.substr(slash + 1);
  while (path.ends_with('/')) path.remove_suffix(1);
  // Trailing slashes go first, or "project.git/" would keep its ".git".
  if (path.ends_with(".git")) path.remove_suffix(4);
  if (!pathFits(forge->kind, split(path, '/'))) return {};
  ForgeRepo repo{forge->kind, std::string(forge->host), std::string(path), ""};
  repo.webUrl = std::string(scheme) + repo.host + "/" + repo.path;
  return repo;
}

}  // namespace quarnel
