// What audit prints: the table of findings, the summary line and the fix
// lines, or all of it as JSON. Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "audit/findings.h"

namespace quarnel {

/// The table "PACKAGE  MODULE  VERSION  ADVISORY  FIXED  VULNERABLE
/// PACKAGES", one row per package, module and advisory in that order
/// (modules that could not be checked with each advisory of theirs);
/// "" when there is no row.
std::string findingsTable(const std::vector<PackageFindings>& findings);

/// How many packages ship vulnerable code, and of how many advisories.
struct AuditCounts {
  int packages = 0;
  int affected = 0;
  int advisories = 0;
};
AuditCounts countFindings(const std::vector<PackageFindings>& findings);

/// "N packages checked: M affected by K advisories (database modified
/// <time>)" with a line feed ("1 package", "1 advisory").
std::string summaryLine(const AuditCounts& counts, const std::string& modified);

/// The whole text output: the table, the summary, then an empty line and
/// the fix lines when there are any.
std::string auditText(const std::vector<PackageFindings>& findings, const std::vector<std::string>& fixes,
                      const std::string& modified);

/// The JSON output: the database URL and modified time, per package its
/// modules with their advisories, and the fix lines; indented by two
/// blanks, with a final line feed.
std::string auditJson(const std::vector<PackageFindings>& findings, const std::vector<std::string>& fixes,
                      const std::string& databaseUrl, const std::string& modified);

}  // namespace quarnel
