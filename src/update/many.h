// update over several package directories: each one updated exactly as
// `quarnel update <dir>` alone updates it (a run of this same program of
// its own: its own temporary files, its own all-or-nothing writes, its own
// fatal line), up to -jobs side by side with a status line on a terminal;
// then each run's log and summary whole, in the order of the arguments,
// and the table "PACKAGE  FROM  TO  RESULT".
#pragma once

#include <string>
#include <vector>

#include "update/options.h"

namespace quarnel {

enum class UpdateResult { updated, upToDate, failed };

/// One directory's row.
struct UpdateRow {
  std::string package;  ///< the directory as named, trailing "/" removed
  std::string from;     ///< the packaged version before the run, "" when unknown
  std::string to;       ///< the packaged version after it, "" when it failed
  UpdateResult result = UpdateResult::failed;
  std::string reason;   ///< why it failed: the run's last line, terminal-safe
};

/// The table: "PACKAGE  FROM  TO  RESULT" and one row a directory, in
/// columns two blanks apart; unknown versions as "-"; RESULT "updated",
/// "up to date" or "failed: <reason>". Pure.
std::string updateTable(const std::vector<UpdateRow>& rows);

/// The last non-empty line of a run's log, its timestamp removed, terminal-safe. Pure.
std::string lastRunLine(const std::string& log);

/// Updates every directory of `o` (two or more) and returns the exit
/// status: 0 when each was updated or already current, 1 when any failed.
/// An interrupt ends the process by the signal once every run has ended,
/// after their logs.
int updateMany(const UpdateOptions& o);

}  // namespace quarnel
