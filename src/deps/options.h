// The deps command's options and its usage text.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

/// What the deps command was asked to do.
struct DepsOptions {
  std::string gopkg;                  ///< the import path, its scheme removed
  std::vector<std::string> provides;  ///< the -provides sources, in order
  bool pack = false;
  bool json = false;  ///< the result as JSON instead of the text report
  int jobs = 1;  ///< at least 1; default: the number of processors
  bool allowUnknownHoster = false;
  bool forcePrerelease = false;
};

/// Parses the arguments after the command word. Help requests end the
/// process with 0, option errors with 2 (the error line and the usage),
/// a missing import path with 1 (the usage), a -jobs below 1 with a fatal line.
DepsOptions parseDepsOptions(const std::vector<std::string>& args);

}  // namespace quarnel
