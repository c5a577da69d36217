// `quarnel outdated`: for each package directory, whether upstream has a
// newer release (or, for a snapshot, newer commits) than the one packaged,
// found from the repository's refs alone, without cloning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "update/package_dir.h"
#include "update/releases.h"
#include "vcs/vcs.h"

namespace quarnel {

class StatusLine;

enum class CheckStatus { upToDate, newerRelease, newerCommits, failed };

/// What one check found.
struct CheckResult {
  std::string package;  ///< the directory as named, trailing "/" removed
  std::string current;  ///< the packaged version; "" when unknown
  std::string newest;   ///< the newest version, or "commit <12 hex digits>"; "" when unknown
  CheckStatus status = CheckStatus::failed;
  std::string reason;   ///< why the check failed
  std::optional<TagRelease> release;  ///< the newest release, when one qualifies
  std::string head;     ///< the full hash of HEAD, when it was asked for
};

/// The words of the STATUS column: "up to date", "newer release", "newer
/// commits", "failed".
std::string statusWord(CheckStatus status);

/// The pure half of a check: the verdict for `spec` from the repository's
/// tag names and, for a snapshot or forced prerelease, the full hash of
/// HEAD (`head`, "" when the repository has none). `package` and `current`
/// are filled too.
CheckResult judgePackage(const PackageSpec& spec, const std::vector<std::string>& tags,
                         const std::string& head);

/// The whole check of one package directory: read the spec file, resolve
/// the import path as pack does, list the tags (and, for a snapshot or a
/// forced prerelease, HEAD).
/// Every failure is a failed result, never fatal. Safe from several threads.
CheckResult checkPackage(const std::string& dir);

/// The check of an already read spec whose import path resolved to `rr`.
CheckResult checkResolved(const PackageSpec& spec, const RepoRoot& rr);

/// Checks every directory, `jobs` at a time, results in the given order.
/// Stops starting checks once an interrupt is recorded (the rest stay failed
/// with "interrupted"). `status` may be nullptr.
std::vector<CheckResult> checkPackages(const std::vector<std::string>& dirs, int jobs, StatusLine* status);

/// The table: "PACKAGE  CURRENT  NEWEST  STATUS" and one row a result, in
/// columns two blanks apart; unknown values as "-", a failure as
/// "failed: <reason>".
std::string outdatedTable(const std::vector<CheckResult>& results);

/// The results as a JSON list of objects with the keys package, current,
/// newest, status and reason (null where unknown or not failed), indented
/// by two blanks, with a final line feed.
std::string outdatedJson(const std::vector<CheckResult>& results);

/// The outdated command: parses `args` (the arguments after the word) and
/// ends the process: 0 when every check succeeded, 1 when one failed or no
/// directory was named, 2 for option errors.
[[noreturn]] void mainOutdated(const std::vector<std::string>& args);

}  // namespace quarnel
