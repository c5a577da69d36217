// The options of `quarnel build`. Safe from one thread (option errors end
// the process).
#pragma once

#include <string>
#include <vector>

namespace quarnel {

/// What build was asked for.
struct BuildOptions {
  std::vector<std::string> dirs;  ///< the package directories, as named
  int jobs = 1;                   ///< builds at once: rpmbuild already uses every core
  bool json = false;              ///< -json: the results as JSON
  std::string outDir;             ///< -o; "": "results" beside each package directory
  bool nodeps = false;            ///< -nodeps: rpmbuild --nodeps
  bool network = false;           ///< -network: the builds may reach the network
};

/// Parses `args` (the arguments after the word). Ends the process for an
/// option error (the usage, status 2: also an -o inside one of the
/// package directories) and no directory (the
/// usage, status 1).
BuildOptions parseBuildOptions(const std::vector<std::string>& args);

/// Whether `path` is `dir` or lies below it (both absolute and clean).
bool isWithin(const std::string& path, const std::string& dir);

}  // namespace quarnel
