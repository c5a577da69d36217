// The results of a build run: one row a package directory, as the table
// "PACKAGE  RESULT  TIME  PACKAGES" and as JSON. Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

enum class BuildOutcome {
  built,    ///< the packages are in the results directory
  failed,   ///< rpmbuild or the check after it failed: only the log was placed
  refused,  ///< stopped before rpmbuild ran: nothing was placed
};

/// "built", "failed", "refused".
std::string outcomeWord(BuildOutcome outcome);

struct BuildResult {
  std::string package;  ///< the directory as named, trailing "/" removed
  BuildOutcome outcome = BuildOutcome::failed;
  std::string reason;   ///< why it failed or was refused, terminal-safe
  double seconds = 0;   ///< from the job's start to its end
  std::string resultsDir;
  std::vector<std::string> packages;  ///< the placed packages' paths: source package first
  std::string log;                    ///< the placed log's path, "" when none was placed
};

/// "12s", "3m05s", "1h02m07s".
std::string durationText(double seconds);

/// The table: "PACKAGE  RESULT  TIME  PACKAGES" and one row a result, in
/// columns two blanks apart; RESULT "built", "failed: <reason>" or
/// "refused: <reason>"; PACKAGES the placed packages' file names, "-" for
/// none; TIME "-" for a refusal.
std::string buildTable(const std::vector<BuildResult>& results);

/// The results as a JSON list of objects with the keys package, result,
/// reason (null when built), seconds, results_dir, packages (paths) and
/// log (null when none was placed), indented by two blanks, with a final
/// line feed.
std::string buildJson(const std::vector<BuildResult>& results);

}  // namespace quarnel
