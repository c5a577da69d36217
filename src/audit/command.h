// `quarnel audit`: which package directories ship Go code that an advisory
// of the Go vulnerability database holds, and the commands that fix it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audit/shipped.h"
#include "platform/error.h"

namespace quarnel {

class StatusLine;

/// Decides which modules of a package are kept once it is read.
using ModuleFilter = std::function<bool(const ShippedModule&)>;

/// Reads every directory, `jobs` at a time, results in the given order,
/// keeping of each package the modules `keep` picks (all when empty).
/// `status` may be nullptr. Stops starting reads once an interrupt is
/// recorded (the rest fail with "interrupted").
std::vector<Result<ShippedPackage>> readShippedPackages(const std::vector<std::string>& dirs, int jobs,
                                                        const std::string& cacheDir, const ModuleFilter& keep,
                                                        StatusLine* status);

/// The audit command (the entry contract of every command, src/README.md):
/// parses `args` (the arguments after the word) and returns the exit
/// status, 0 when nothing was found, 3 when a package ships vulnerable
/// code; a directory or the database that could not be read ends the
/// process with 1 (one fatal line), an option error with 2.
int mainAudit(const std::vector<std::string>& args);

}  // namespace quarnel
