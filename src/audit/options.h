// The audit options: -cyclonedx, -db, -goarch, -jobs, -json and the package directories.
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
  /// Where the CycloneDX document goes: "" nowhere, "-" standard output
  /// (instead of the table), else the file it is placed at.
  std::string cyclonedx;
  std::vector<std::string> dirs;
};

/// Parses the arguments after the command word. Ends the process: with 0
/// for -help, with 2 for an option the parser rejects, an -jobs below 1,
/// a -goarch that is no comma-separated list of architecture names, a -db
/// that is no https:// or file:// URL, a -cyclonedx that is empty or names
/// a directory, or "-cyclonedx -" with -json (both would be standard
/// output) (the error line, then the usage), with 1 and the usage when no
/// directory is named. -json with a -cyclonedx file writes both.
AuditOptions parseAuditOptions(const std::vector<std::string>& args);

}  // namespace quarnel
