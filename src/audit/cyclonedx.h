// audit's findings as a CycloneDX 1.5 JSON document: a bill of materials
// (every package directory as its source package, its own module and each
// bundled module nested in it) with the vulnerability analysis beside it
// (each advisory of each package: exploitable, not affected and why, or in
// triage). Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "audit/findings.h"
#include "audit/report.h"

namespace quarnel {

/// The distribution the source packages belong to, as package URLs name it.
inline constexpr const char* kPurlVendor = "fennacre";

/// What the document says about its own making.
struct BomSource {
  std::string toolVersion;  ///< quarnel's version
  std::string databaseUrl;  ///< the vulnerability database, as audit read it
  std::string modified;     ///< its modified time, as written
};

/// The analysis of one advisory for one module, as CycloneDX states it.
enum class BomState { exploitable, notAffected, inTriage };

/// The state of a finding: a shipped one is exploitable, one whose
/// packages are unknown in triage, an informational one not affected.
BomState bomState(const Advisory& advisory);

/// The document for `findings` (in their order: audit sorts them by
/// directory), indented by two blanks with a final line feed; each
/// directory that could not be read is named in the metadata (property
/// "quarnel:unreadable-directory", "<dir>: <reason>"), so that a consumer
/// knows the list is not whole. Deterministic:
/// no time or random value but `source`; the serial number is derived from
/// the rest of the document. bom-refs are the source package's purl (with
/// "|2", "|3", ... for a second package of the same name and version), a
/// module's "<package ref>|<module purl>", a vulnerability's
/// "<package ref>|<advisory id>".
std::string cycloneDxDocument(const std::vector<PackageFindings>& findings, const std::vector<DirectoryError>& errors,
                              const BomSource& source);

}  // namespace quarnel
