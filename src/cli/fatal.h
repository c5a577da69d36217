// The fatal lines and notes that several commands write at their top
// level, each written here and nowhere else. The exits end the process at
// once (status 1, or by the signal when the failure was an interrupt),
// without pending clean-up. Called from a command's main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "vcs/vcs.h"

namespace quarnel {

/// Resolves the import path a command was given to its repository root:
/// a failure ends the run with "Verifying arguments: %v — did you specify
/// a Go package import path?" and versionSuffixHint's hint; a root other
/// than `gopkg` is logged ("Continuing with repository root %q instead of
/// specified import path %q").
RepoRoot resolveImportPathOrExit(const std::string& gopkg);

/// Logs that the run goes on with `root` instead of `given`, the import
/// path `what` names ("specified import path", "the spec file's import
/// path"): "Continuing with repository root %q instead of <what> %q".
void logContinuingWithRoot(const std::string& root, const std::string& given, std::string_view what);

/// "Cannot derive package name: %v. See -help output for -allow_unknown_hoster".
[[noreturn]] void exitNoPackageName(const Error& err);

/// "Could not read provides: %v" (the -provides sources).
[[noreturn]] void exitProvidesUnreadable(const Error& err);

}  // namespace quarnel
