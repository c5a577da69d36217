// What a build leaves where the packager finds it again: the source and
// binary packages and the whole log, each placed by rename (copied beside
// its final name first, so that a reader never sees half a file), in a
// results directory outside every package directory. Safe from several
// threads, one results directory each.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// The results directory's file name of the build log.
inline constexpr const char* kBuildLogName = "build.log";

/// The packages rpmbuild made in the tree `top`: SRPMS/*.src.rpm, then
/// RPMS/<arch>/*.rpm, each group sorted; absolute paths.
std::vector<std::string> builtPackages(const std::string& top);

/// Whether a binary package holds debugging information only.
bool isDebugPackage(const std::string& path);

/// Makes `dir` and its missing parents. Error: "mkdir <path>: <reason>".
Status makeDirs(const std::string& dir);

/// A new temporary file in `dir` (made with its parents) that rpmbuild
/// writes its log into: renamed to build.log by placeLog, so that even an
/// interrupted build's log is placed without a copy.
Result<std::string> startLog(const std::string& dir);

/// Renames the log started by startLog to <dir>/build.log (0666 less the
/// umask). Returns the path. Error: "chmod ...", "rename ...".
Result<std::string> placeLog(const std::string& tempLog, const std::string& dir);

/// Places a copy of each file of `files` into `dir` under its own name.
/// Returns the placed paths. Error: "place <name>: %w" (what this call
/// placed is removed again).
Result<std::vector<std::string>> placePackages(const std::vector<std::string>& files, const std::string& dir);

}  // namespace quarnel
