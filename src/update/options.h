// The options of `quarnel update`: parsed and checked before anything is
// read or fetched. Safe from one thread (option errors end the process).
#pragma once

#include <string>
#include <vector>

#include "update/override.h"

namespace quarnel {

/// What update was asked for.
struct UpdateOptions {
  std::string dir;                ///< the first (with one directory, the only) package directory
  std::vector<std::string> dirs;  ///< every package directory, as named
  int jobs = 1;                   ///< directories at once (default: the processors)
  std::string gitRevision;
  bool forcePrerelease = false;
  bool allowUnknownHoster = false;
  std::vector<std::string> provides;
  std::vector<ModuleOverride> overrides;  ///< -override's, sorted by module
};

/// Parses `args` (the arguments after the word). Ends the process for an
/// option error, a malformed -override value or -override, -git_revision
/// or -force_prerelease with more than one directory (the usage, status
/// 2) and no directory (the usage, status 1).
UpdateOptions parseUpdateOptions(const std::vector<std::string>& args);

}  // namespace quarnel
