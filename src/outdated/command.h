// `quarnel outdated`: for each package directory, whether upstream has a
// newer release (or, for a snapshot, newer commits) than the one packaged,
// found from the repository's refs alone, without cloning.
#pragma once

#include <string>
#include <vector>

#include "spec/release_check.h"

namespace quarnel {

class StatusLine;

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

/// The results without those that are up to date (what -behind lists), in
/// their order.
std::vector<CheckResult> behindOnly(std::vector<CheckResult> results);

/// The outdated command (the entry contract of every command, src/README.md):
/// parses `args` (the arguments after the word) and returns the exit status,
/// 0 when every check succeeded, 1 when one failed; with -behind, 3 when
/// none failed and a package is behind upstream. No directory named ends
/// the process with 1, an option error with 2.
int mainOutdated(const std::vector<std::string>& args);

}  // namespace quarnel
