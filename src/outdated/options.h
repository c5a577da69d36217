// The options of `quarnel outdated`. Safe from one thread (option errors
// end the process).
#pragma once

#include <string>
#include <vector>

namespace quarnel {

/// What outdated was asked for.
struct OutdatedOptions {
  std::vector<std::string> dirs;  ///< the package directories, as named
  int jobs = 1;                   ///< checks at once (default: the processors)
  bool json = false;              ///< -json: the results as JSON
  bool behind = false;            ///< -behind: only what is behind or failed; exit 3 when behind
};

/// Parses `args` (the arguments after the word). Ends the process for an
/// option error (status 2), no directory (the usage, status 1) and -jobs
/// below 1 (a fatal line).
OutdatedOptions parseOutdatedOptions(const std::vector<std::string>& args);

}  // namespace quarnel
