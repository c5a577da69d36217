// Which forge a repository URL points at: the kinds of forge beside
// GitHub, the table of their hosts and API origins, and the repository a
// URL names. Pure; every function is safe from several threads.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

/// The host of GitHub's web pages.
inline constexpr std::string_view kGitHubWebHost = "github.com";

/// The forges beside GitHub whose metadata the tool can look up.
enum class ForgeKind { none, gitlab, forgejo, bitbucket, sourcehut };

/// A repository on one of those forges, from its repository URL.
struct ForgeRepo {
  ForgeKind kind = ForgeKind::none;
  std::string host;    ///< the web host, "gitlab.com"
  std::string path;    ///< "group/sub/project", "~owner/repo": no ".git", no "/" at either end
  std::string webUrl;  ///< "https://" host "/" path: the repository's web page
};

/// The forge repository of a repository URL from the resolver: an https URL
/// on a host of the forge table (gitlab.com, salsa.debian.org, codeberg.org,
/// bitbucket.org, git.sr.ht; compared exactly, so a port or user
/// information matches none) with a path of the forge's shape. Kind none
/// for everything else (GitHub, unknown hosts, odd characters in the path):
/// such a repository gets no API request.
ForgeRepo forgeRepoOf(std::string_view repoUrl);

/// One host of the forge table.
struct ForgeHost {
  std::string_view host;
  ForgeKind kind;
  std::string_view apiBase;  ///< every request of the forge goes to this origin
};

/// The table's entry for `host`, compared exactly; nullptr for a host not in it.
const ForgeHost* forgeHostOf(std::string_view host);

}  // namespace quarnel
