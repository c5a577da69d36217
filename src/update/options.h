// The options of `quarnel update`: parsed and checked before anything is
// read or fetched. Safe from one thread (option errors end the process).
#pragma once

#include <string>
#include <vector>

#include "update/override.h"

namespace quarnel {

/// What update was asked for.
struct UpdateOptions {
  std::string dir;
  std::string gitRevision;
  bool forcePrerelease = false;
  bool allowUnknownHoster = false;
  std::vector<std::string> provides;
  std::vector<ModuleOverride> overrides;  ///< -override's, sorted by module
};

/// Parses `args` (the arguments after the word). Ends the process for an
/// option error or a malformed -override value (the usage, status 2), no
/// directory (the usage, status 1) and more than one directory (a fatal
/// line).
UpdateOptions parseUpdateOptions(const std::vector<std::string>& args);

}  // namespace quarnel
