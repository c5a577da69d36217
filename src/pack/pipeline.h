// From the checked arguments to the tarball, the package directory and the
// spec file in the current directory.
#pragma once

#include <string>
#include <vector>

#include "pack/options.h"
#include "platform/error.h"

namespace quarnel {

/// The second half of the pack command. Returns only on success.
void runPackPipeline(packArguments args);

/// Every dependency must name a package: the first whose hoster gives no
/// name (without allowUnknownHoster) removes `dir` ("Cleaning up directory
/// %q due to error") and ends the run with exitNoPackageName's line.
void checkDependencyHosters(const std::vector<std::string>& deps, bool allowUnknownHoster,
                            const std::string& dir);

/// Makes the package directory in the current directory (0755, not its
/// parents); returns its absolute path. "get cwd: %w" / "mkdir: %w".
Result<std::string> createDirectory(const std::string& fennacreSrc);


}  // namespace quarnel
