// Whether upstream has a newer release (or, for a snapshot, newer commits)
// than the one a package directory holds, found from the repository's refs
// alone, without cloning. outdated checks many directories with it, update
// decides its target from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spec/package_dir.h"
#include "source/releases.h"
#include "vcs/vcs.h"

namespace quarnel {

enum class CheckStatus { upToDate, newerRelease, newerCommits, failed };

/// What upstream has newest: a release's version, or for a snapshot the
/// commit at HEAD.
struct Newest {
  enum class Kind { unknown, release, commit };
  Kind kind = Kind::unknown;
  std::string text;  ///< release: the version; commit: the first 12 hex digits of the hash

  static Newest release(std::string version) { return {Kind::release, std::move(version)}; }
  static Newest commit(std::string hash) { return {Kind::commit, std::move(hash)}; }
  /// As the table and the JSON show it: the version, "commit <hash>", "" when unknown.
  std::string shown() const;
  /// "release", "commit"; "" when unknown.
  std::string_view kindWord() const;
};

/// What one check found.
struct CheckResult {
  std::string package;  ///< the directory as named, trailing "/" removed
  std::string current;  ///< the packaged version; "" when unknown
  Newest newest;        ///< unknown when there is none or the check failed
  CheckStatus status = CheckStatus::failed;
  std::string reason;   ///< why the check failed
  std::optional<TagRelease> release;  ///< the newest release, when one qualifies
  std::string head;     ///< the full hash of HEAD, when it was asked for
  /// What the packager should know beside the verdict: a higher major
  /// version that is another module, a package made from a tag that is not
  /// a Go version.
  std::vector<std::string> notes;
};

/// The note for a package whose version came from a tag that is not a Go version.
inline constexpr std::string_view kNotFromGoVersion = "packaged from a tag that is not a Go version";

/// A failed result for the directory `dir`, with `reason`.
CheckResult failedCheck(const std::string& dir, std::string reason);

/// The words of the STATUS column: "up to date", "newer release", "newer
/// commits", "failed".
std::string statusWord(CheckStatus status);

/// The pure half of a check: the verdict for `spec` from the tag names of
/// the repository whose root import path is `repoRoot` (releases as
/// newestRelease finds them for the spec's import path) and, for a
/// snapshot or forced prerelease, the full hash of HEAD (`head`, "" when
/// the repository has none). `package` and `current` are filled too.
CheckResult judgePackage(const PackageSpec& spec, const std::vector<std::string>& tags, const std::string& head,
                         std::string_view repoRoot);

/// The whole check of one package directory: read the spec file, resolve
/// the import path as pack does, list the tags (and, for a snapshot or a
/// forced prerelease, HEAD).
/// Every failure is a failed result, never fatal. Safe from several threads.
CheckResult checkPackage(const std::string& dir);

/// The revision the package was made from, for a run that keeps it: the
/// tag whose derived version is the packaged release (a SemVer tag before
/// others), the commit of a snapshot or forced prerelease. An error when no
/// tag derives the packaged version or the tags cannot be listed.
Result<std::string> packagedRevision(const PackageSpec& spec, const RepoRoot& rr);

/// The check of an already read spec whose import path resolved to `rr`.
CheckResult checkResolved(const PackageSpec& spec, const RepoRoot& rr);

}  // namespace quarnel
