// One package directory built from its spec file: the tree made, the spec
// expanded, the Sources staged, rpmbuild run, the packages checked and the
// results placed; the tree removed on every way out. Never ends the
// process: every failure is a result. Safe from several threads, one
// package directory each.
#pragma once

#include <string>

#include "build/report.h"
#include "build/rpmbuild_run.h"

namespace quarnel {

/// What every build of a run shares.
struct BuildSettings {
  RpmSettings rpm;
  std::string rpmVersion;  ///< the host's, for the refusal of tags it cannot read
  std::string outDir;      ///< -o, absolute; "": "results" beside the package directory
};

/// Where the results of the package directory `absoluteDir` go:
/// <outDir or the directory beside it>/results/<name> ("results" only
/// without -o).
std::string resultsDirFor(const std::string& absoluteDir, const std::string& outDir);

/// Builds `dir`. Refused (nothing placed): no spec file, a tag the host's
/// rpm cannot read, a Source that is missing. Failed (the log placed):
/// rpmbuild's failure, a difference found by the check, an interrupt
/// ("interrupted").
BuildResult buildPackage(const std::string& dir, const BuildSettings& settings);

}  // namespace quarnel
