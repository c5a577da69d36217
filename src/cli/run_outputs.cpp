/*
 * Keeps the list of paths a run has made and clears them up when it ends early. registerOutput and
 * forgetOutput maintain the list; removeOutputs, exitIfInterrupted and failRun empty it, wholly or
 * in part, through removeWhere. placeArchive moves an archive through this bookkeeping, handing
 * the duty to remove from the temporary file to its copy.
 */
#include "cli/run_outputs.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"

namespace quarnel {

void registerOutput(RunOutputs& outputs, std::string path, std::string what, OnFailure onFailure) {
  if (path.empty()) return;
  // Paths are compared as text, so "a" and "./a" would be two entries.
  for (auto& e : outputs.entries) {
    if (e.path != path) continue;
    e.what = std::move(what);
    e.onFailure = onFailure;
    return;
  }
  outputs.entries.push_back({std::move(path), std::move(what), onFailure});
}

void forgetOutput(RunOutputs& outputs, const std::string& path) {
  std::erase_if(outputs.entries, [&path](const RunOutput& e) { return e.path == path; });
}

namespace {

// Removes the entries `which` selects; the words of those removed.
template <typename Which>
std::vector<std::string> removeWhere(RunOutputs& outputs, Which which) {
  std::vector<std::string> removed;
  std::vector<RunOutput> left;
  for (auto& e : outputs.entries) {
    if (!which(e)) {
      left.push_back(std::move(e));
      continue;
    }
    // A path that cannot be removed is logged and still leaves the list, so it is neither tried
    // again nor named as removed.
    if (auto err = removeAll(e.path); !err.ok()) {
      logf("Could not remove {}: {}\n", quote(e.path), *err);
    } else if (!e.what.empty()) {
      removed.push_back(std::move(e.what));
    }
  }
  outputs.entries = std::move(left);
  return removed;
}

}  // namespace

std::vector<std::string> removeOutputs(RunOutputs& outputs) {
  return removeWhere(outputs, [](const RunOutput&) { return true; });
}

void exitIfInterrupted(RunOutputs& outputs) {
  if (pendingInterrupt() == 0) return;
  exitInterrupted(removeOutputs(outputs));
}

void failRun(RunOutputs& outputs, std::string_view line) {
  // An interrupt goes first because it also removes the entries marked keep and ends the process
  // by the signal.
  exitIfInterrupted(outputs);
  removeWhere(outputs, [](const RunOutput& e) { return e.onFailure == OnFailure::remove; });
  std::string text(line);
  if (!text.ends_with('\n')) text += '\n';
  fatalLine(text);
}

unsigned newArchiveMode() {
  // Read at the first call and then fixed, so all archives of a run get one mode: umask 022 gives
  // 0644.
  static const unsigned mode = 0666 & ~fileCreationMask();
  return mode;
}

std::string versionNameRefusal(std::string_view version) {
  if (version.find('/') == std::string_view::npos) return "";
  return "Version " + quote(version) + " contains \"/\" and cannot name the orig tarball, aborting";
}

Result<std::string> placeArchive(RunOutputs& outputs, ArchivePlacement a) {
  if (a.kind == ArchiveKind::origTarball) {
    logf("Moving tempfile to {}\n", quote(a.target));
  } else {
    logf("Moving the vendor archive to {}\n", quote(a.target));
  }
  exitIfInterrupted(outputs);
  const Placement placement{a.target, newArchiveMode(), a.errorsNameTarget};
  std::string staged;
  if (a.stage) {
    auto copied = stageCopy(a.temporary, placement);
    if (!copied) return copied.error();
    staged = *copied;
    // The staged name is known only once the copy exists, so it is registered here rather than
    // before.
    registerOutput(outputs, staged, std::move(a.what), a.onFailure);
  } else {
    // Registered ahead of the copy, so a failed copy leaves the target on the list for the
    // clean-up.
    registerOutput(outputs, a.target, std::move(a.what), a.onFailure);
    if (auto err = placeCopy(a.temporary, placement); !err.ok()) return *err;
  }
  if (auto err = removeFile(a.temporary); !err.ok()) {
    logf("Could not remove tempfile {}: {}\n", quote(a.temporary), *err);
  } else {
    // Forgotten only once it is gone; a temporary file that stays remains registered, and a later
    // clean-up tries again.
    forgetOutput(outputs, a.temporary);
  }
  return staged;
}

}  // namespace quarnel
