// What a run leaves behind: the temporary files it made and the outputs it
// placed, each registered with the words an interrupted run's last line
// names it by. An interrupt removes everything registered and ends the run
// by the signal; a failure removes what is not to be kept and ends it with
// one fatal line. Also the one rule for an archive's name and mode: the
// version must not hold "/", and a new archive gets 0666 less the umask.
//
// Called from a command's main thread only (the exits end the process).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"

namespace quarnel {

/// Whether a registered path goes when the run fails (an interrupt removes
/// every one).
enum class OnFailure { remove, keep };

/// One registered path; `what` is how exitIfInterrupted names it once
/// removed ("" for a path it removes without naming it).
struct RunOutput {
  std::string path;
  std::string what;
  OnFailure onFailure = OnFailure::remove;
};

/// The paths a run has made so far, in the order they are removed.
struct RunOutputs {
  std::vector<RunOutput> entries;
};

/// Registers `path` (a file or a tree). A path registered again keeps its
/// place and takes the new words.
void registerOutput(RunOutputs& outputs, std::string path, std::string what, OnFailure onFailure = OnFailure::remove);

/// The path is no longer the run's to remove (renamed into place, or
/// removed already).
void forgetOutput(RunOutputs& outputs, const std::string& path);

/// Removes every registered path ("Could not remove %q: %v" logged for one
/// that stays) and returns the words of those removed.
std::vector<std::string> removeOutputs(RunOutputs& outputs);

/// Once an interrupt is recorded: removes every registered path and ends
/// the run with exitInterrupted's line naming them. Returns otherwise.
void exitIfInterrupted(RunOutputs& outputs);

/// Ends the run with `line` (a fatal line, its line feed added when it has
/// none) after removing what is registered with OnFailure::remove; an
/// interrupt recorded by then ends it as exitIfInterrupted does instead.
[[noreturn]] void failRun(RunOutputs& outputs, std::string_view line);

/// The mode of a new orig tarball or vendor archive: 0666 less the
/// process's umask, read once.
unsigned newArchiveMode();

/// The fatal line for a version that cannot name a file ("Version %q
/// contains \"/\" and cannot name the orig tarball, aborting"), "" when it
/// can.
std::string versionNameRefusal(std::string_view version);

/// The archives a run places beside a package directory.
enum class ArchiveKind { origTarball, vendorArchive };

/// One archive to place beside a package directory.
struct ArchivePlacement {
  ArchiveKind kind = ArchiveKind::origTarball;
  std::string temporary;  ///< the archive as the preparation made it
  std::string target;     ///< its final name
  std::string what;       ///< how an interrupted run names it once removed
  OnFailure onFailure = OnFailure::remove;
  /// Leave the complete copy under its temporary name beside `target`
  /// (the caller renames it later) instead of renaming it over `target`.
  bool stage = false;
  /// Errors name `target` as a direct copy would (Placement), else the
  /// new file by its temporary name.
  bool errorsNameTarget = true;
};

/// Logs the "Moving ..." line of the kind ("Moving tempfile to %q",
/// "Moving the vendor archive to %q"), ends the run if interrupted, then
/// copies the temporary archive beside the target with newArchiveMode().
/// Staged, the copy is registered with `what`; else the target is,
/// before the copy starts. Either way the temporary archive is removed and
/// forgotten once copied ("Could not remove tempfile %q: %v" logged when
/// it stays). Returns the staged path ("" when not staged) or placeCopy's
/// error, the temporary archive then left as it is.
Result<std::string> placeArchive(RunOutputs& outputs, ArchivePlacement a);

}  // namespace quarnel
