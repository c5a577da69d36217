// What audit prints: the table of findings, the summary line and the fix
// lines, or all of it as JSON. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audit/findings.h"

namespace quarnel {

/// The two parts of the text output: the findings that count (and the
/// modules that could not be checked), and the informational ones.
enum class FindingsPart { shipped, informational };

/// The line above the informational part.
inline constexpr std::string_view kInformationalHeading =
    "Informational: advisories that name code the packages do not ship";

/// The table "PACKAGE  MODULE  VERSION  ADVISORY  FIXED  VULNERABLE
/// PACKAGES" of one part, one row per package, module and advisory in that
/// order (in the first part, modules that could not be checked with each
/// advisory of theirs); "" when there is no row.
std::string findingsTable(const std::vector<PackageFindings>& findings, FindingsPart part);

/// How many packages ship vulnerable code, and of how many advisories; how
/// many advisories are informational findings.
struct AuditCounts {
  int packages = 0;
  int affected = 0;
  int advisories = 0;
  int informational = 0;
};
AuditCounts countFindings(const std::vector<PackageFindings>& findings);

/// "N packages checked: M affected by K advisories (database modified
/// <time>)" with a line feed ("1 package", "1 advisory"); with
/// informational findings "; L more advisories name bundled code that is
/// not shipped" before the parenthesis.
std::string summaryLine(const AuditCounts& counts, const std::string& modified);

/// The whole text output: the table of the findings that count; when there
/// are informational ones, an empty line, the heading and their table, and
/// an empty line; the summary; then an empty line and the fix lines when
/// there are any.
std::string auditText(const std::vector<PackageFindings>& findings, const std::vector<std::string>& fixes,
                      const std::string& modified);

/// A package directory that could not be read, and why.
struct DirectoryError {
  std::string dir;
  std::string error;
};

/// The JSON output: the database URL and modified time, per package its
/// modules with their advisories, the directories that could not be read
/// ("errors": package and error), and the fix lines; indented by two
/// blanks, with a final line feed.
std::string auditJson(const std::vector<PackageFindings>& findings, const std::vector<std::string>& fixes,
                      const std::vector<DirectoryError>& errors, const std::string& databaseUrl,
                      const std::string& modified);

}  // namespace quarnel
