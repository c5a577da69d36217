// The audit options: -db, -goarch, -jobs, -json and the package directories.
#pragma once

#include <string>
#include <vector>

#include "audit/findings.h"

namespace quarnel {

/// The database read when -db is not given.
inline constexpr const char* kDefaultVulnDatabase = "https://vuln.go.dev";

struct AuditOptions {
  std::string db = kDefaultVulnDatabase;
  int jobs = 1;
  bool json = false;
  Platforms platforms;  ///< linux on -goarch's architectures
  std::vector<std::string> dirs;
};

/// Parses the arguments after the command word. Ends the process: with 0
/// for -help, with 2 for an option the parser rejects, an -jobs below 1,
/// a -goarch that is no comma-separated list of architecture names, or
/// a -db that is no https:// or file:// URL (the error line, then the
/// usage), with 1 and the usage when no directory is named.
AuditOptions parseAuditOptions(const std::vector<std::string>& args);

}  // namespace quarnel
