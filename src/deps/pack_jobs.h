// Packing the missing modules in parallel: each exactly as `quarnel pack
// <module>` would, run as a child of this same program with its output in
// <package directory>.log, started once nothing it requires is still
// waiting or running. One module's failure never stops the others.
#pragma once

#include <string>
#include <vector>

#include "deps/report.h"

namespace quarnel {

class StatusLine;

struct PackJob {
  std::string module;
  std::string packageName;
  std::string version;
  std::vector<size_t> after;  ///< indexes of the jobs that must end first
};

struct PackSettings {
  int jobs = 1;
  bool allowUnknownHoster = false;
  bool forcePrerelease = false;
  StatusLine* status = nullptr;  ///< may be nullptr
};

/// Runs the jobs; returns one row a job, in the jobs' order, and whether all succeeded.
std::vector<PackRow> runPackJobs(const std::vector<PackJob>& jobs, const PackSettings& settings, bool& allOk);

/// The last non-empty line of a pack log, its timestamp removed: the reason
/// a failed run gave.
std::string lastLogLine(const std::string& logText);

}  // namespace quarnel
