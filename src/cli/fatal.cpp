/*
 * Turns failures that several commands share into a final message and the end of the process, so a
 * caller either gets a usable value or is never returned to. A root that differs from the given
 * path is only logged.
 */
#include "cli/fatal.h"

#include "cli/import_path.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"

namespace quarnel {

RepoRoot resolveImportPathOrExit(const std::string& gopkg) {
  // The resolver refuses a malformed import path before any request is made.
  Result<RepoRoot> rr = repoRootForImportPath(gopkg);
  if (!rr) {
    // Tested before the fatal line, so that an interrupted run ends as one and does not blame the
    // import path.
    if (isInterrupted(rr.error())) exitInterrupted({});
    fatalf("Verifying arguments: {} \u2014 did you specify a Go package import path?{}", rr.error().message(),
           versionSuffixHint(gopkg));
  }
  if (rr->root != gopkg) logContinuingWithRoot(rr->root, gopkg, "specified import path");
  return std::move(*rr);
}

void logContinuingWithRoot(const std::string& root, const std::string& given, std::string_view what) {
  logf("Continuing with repository root {} instead of {} {}", quote(root), what, quote(given));
}

void exitNoPackageName(const Error& err) {
  fatalf("Cannot derive package name: {}. See -help output for -allow_unknown_hoster\n", err.message());
}

void exitProvidesUnreadable(const Error& err) {
  // Reading the sources can be interrupted too, which is no fault of theirs.
  if (isInterrupted(err)) exitInterrupted({});
  fatalf("Could not read provides: {}\n", err);
}

}  // namespace quarnel
