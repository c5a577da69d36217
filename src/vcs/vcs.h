// Remote import paths and the version-control commands behind them.
//
// Threads: every function here is safe from several threads at once
// (deps's and outdated's workers resolve and list tags in parallel): the
// command sets are constants, patterns are compiled once on first use,
// discovery goes through the default HTTP client (platform/http.h), and
// git runs as a child process; output shown on failure goes to the
// calling thread's log sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// A version-control system as the resolver names it.
struct VcsCmd {
  std::string name;  ///< "Git", "Mercurial", ...
  std::string cmd;   ///< the program: "git", "hg", ...
};

/// The most of a go-import discovery page that is read; a larger page is
/// an error, for the resolver and the metadata lookups alike.
constexpr int64_t kMaxDiscoveryPageBytes = 4 << 20;

/// The git command set.
const VcsCmd& gitVcs();

/// What an import path resolves to.
struct RepoRoot {
  const VcsCmd* vcs = nullptr;  ///< the command set of the repository
  std::string repo;             ///< repository URL with its scheme
  std::string root;             ///< import path of the repository root
  /// The body of the root's own discovery page ("https://<root>?go-get=1")
  /// as fetched while resolving; "" when a built-in rule resolved it. Kept
  /// for the run, so that the lookups that read the page's tags ask once.
  std::string discoveryPage{};
};

/// Resolves an import path by Go's remote import path rules: built-in rules
/// for github.com, bitbucket.org and "host/repo.vcs/sub" paths, otherwise
/// "https://<path>?go-get=1" discovery (no credentials; the announced root
/// must be a prefix of the path and agree with the root's own page; only
/// https repository URLs). A path refused by invalidImportPathReason is an
/// error before any request: `invalid import path "x": <reason>`; discovery
/// errors read `unrecognized import path "x": <cause>`.
Result<RepoRoot> repoRootForImportPath(std::string_view importPath);

/// Empty when `path` may be used as an import path; otherwise the reason.
/// Allowed: ASCII letters, digits and "-._~+/", non-empty elements that are
/// neither "." nor ".." and do not begin with "-" or ".".
std::string invalidImportPathReason(std::string_view path);

/// Clones `repo` into the new directory `dir` (its parents are made by the
/// VCS). Output is collected and shown only on failure, as
/// "# cd <dir>; <cmd> <args>" followed by the output.
Status vcsCreate(const VcsCmd& vcs, const std::string& dir, const std::string& repo);

/// vcsCreate, then a checkout of `rev` in `dir`.
Status vcsCreateAtRevision(const VcsCmd& vcs, const std::string& dir, const std::string& repo,
                           const std::string& rev);

/// The tag and default-remote branch names of the checkout in `dir`
/// (for git: the names after "tags/" or "origin/" in `git show-ref`).
Result<std::vector<std::string>> vcsTags(const VcsCmd& vcs, const std::string& dir);

/// One ref of a repository as `git ls-remote` lists it.
struct RemoteRef {
  std::string hash;  ///< the object name as listed (for an annotated tag: the tag object's)
  std::string name;  ///< the ref name with "refs/tags/" removed ("v1.2.0"), or "HEAD"
};

/// The refs of `git ls-remote` output ("<hash>\t<ref>" lines); lines of
/// another form are passed over, as are peeled "^{}" entries.
std::vector<RemoteRef> parseRemoteRefs(std::string_view lsRemoteOutput);

/// The tags of a repository, and the commit its HEAD names.
struct RemoteTags {
  std::vector<RemoteRef> tags;
  std::string head;  ///< the full hash; "" when not asked for or the repository has none
};

/// The tags of the repository at the URL `repo`, without cloning. An
/// https remote is asked by quarnel's own HTTP client (httpListRefs, one
/// connection per host for the run) unless git must decide: the git
/// configuration (read once a run, runGitConfig) rewrites the URL or
/// reaches the host its own way (gitOwnsUrl), the server asks for
/// credentials or gives no plain answer. Otherwise, and for every other
/// scheme: `git ls-remote --tags --refs`, or with `withHead` (one request
/// for both) `git ls-remote -- <repo> HEAD refs/tags/*`, in the clone's
/// environment with git's prompts for credentials switched off. The refs
/// and the errors are the same either way: "git ls-remote: " and the first
/// complaint git printed ("repository 'https://…/' not found"), else the
/// exit status. Safe from several threads.
Result<RemoteTags> vcsRemoteTags(const VcsCmd& vcs, const std::string& repo, bool withHead);

}  // namespace quarnel
