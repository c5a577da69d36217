// Which shipped modules the database's advisories hold, decided from each
// affected element's SEMVER ranges in Go's version order (never from the
// index's "fixed" hint), whether each finding counts (the distribution
// ships the vulnerable code) or is informational and why, and what fixes
// the ones that count: the fixed version of each advisory, and the
// commands a packager runs. Pure; safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audit/shipped.h"
#include "formats/osv.h"
#include "source/architectures.h"

namespace quarnel {

/// Where the distribution's binaries are built: an import entry counts
/// when it admits `goos` on one of `goarch`.
struct Platforms {
  std::string goos{kDistributionGoos};
  std::vector<std::string> goarch{kDistributionGoarch.begin(), kDistributionGoarch.end()};
};

/// Whether an import entry is vulnerable on one of the platforms.
bool shipsOn(const OsvImport& import, const Platforms& platforms);

/// How much of an advisory's vulnerable code a package ships. The first
/// four count; notBundled and notBuilt are informational.
enum class Exposure {
  whole,       ///< the element names no packages: the whole module
  shipped,     ///< the own module: every package of it is shipped
  bundled,     ///< a named package is bundled
  unknown,     ///< no vendor archive: which packages are bundled is unknown
  notBundled,  ///< the module is bundled, none of the named packages
  notBuilt,    ///< the named packages are vulnerable only on other platforms
};

/// One advisory that holds a shipped module's version.
struct Advisory {
  std::string id;
  std::vector<std::string> aliases;
  std::string summary;
  /// The fixed version closing the interval that holds the version, in the
  /// elements that hold it ("v1.2.3"), "" when the interval is open.
  std::string fixed;
  /// The lowest version above the shipped one that no range of this entry
  /// for this module contains ("" when there is none yet).
  std::string fixVersion;
  std::vector<std::string> packages;  ///< the named vulnerable packages, sorted
  Exposure exposure = Exposure::whole;
  /// For notBuilt: the goos and goarch values the vulnerable packages are
  /// limited to, sorted ("windows").
  std::vector<std::string> platforms;
  /// For notBuilt: whether a named package is bundled all the same.
  bool namedBundled = false;
};

/// Whether the package ships the advisory's vulnerable code (or may): the
/// finding counts in the summary and the exit status, and gets a fix line.
bool isAffecting(const Advisory& advisory);

/// Why a finding counts or is informational, in a few words: "whole
/// module", "vulnerable package bundled", "vulnerable packages not
/// bundled", "windows only", ...
std::string exposureReason(const Advisory& advisory, ModuleRole role);

struct ModuleFindings {
  ShippedModule module;
  std::vector<Advisory> advisories;          ///< sorted by id
  std::vector<std::string> uncheckedIds;     ///< advisories of a module that could not be checked
  /// The version a bundled module is best raised to: the lowest fixed
  /// version above the shipped one that no advisory of the module that the
  /// package would ship holds (advisories without any fix left aside);
  /// "" when there is none.
  std::string overrideVersion;
};

struct PackageFindings {
  std::string dir;
  bool vendored = false;
  std::vector<ModuleFindings> modules;  ///< as shipped: the own module first
};

/// The non-withdrawn entries by id.
using EntryTable = std::map<std::string, OsvEntry, std::less<>>;

/// The IDs of the entries some shipped module needs, in sorted order,
/// leaving out the stdlib and toolchain pseudo-modules.
std::vector<std::string> neededEntryIds(const std::vector<ShippedPackage>& packages,
                                        const OsvModuleIndex& index);

/// An entry the index lists under a shipped module without an affected
/// element for that module: a fault of the database, which would read as
/// "not affected". The first by id, then module; nullopt when none.
struct UnlistedModule {
  std::string id, module;
};
std::optional<UnlistedModule> entryWithoutListedModule(const std::vector<ShippedPackage>& packages,
                                                       const OsvModuleIndex& index, const EntryTable& entries);

/// The advisories of every shipped module (the modules are moved out of
/// `packages`). `index` tells which entries list a module; `entries` holds
/// them (withdrawn ones are left out); `platforms` decides which import
/// entries are built.
std::vector<PackageFindings> findVulnerabilities(
    std::vector<ShippedPackage>&& packages,
    const OsvModuleIndex& index, const EntryTable& entries, const Platforms& platforms = {});

/// The lines after the summary: the commands that fix what can be fixed
/// now, each with its advisories in a comment, and comment lines for what
/// cannot ("no fixed version yet", a module replaced upstream). Package
/// directories and module paths are quoted for the shell where needed.
std::vector<std::string> fixLines(const std::vector<PackageFindings>& findings);

/// A word that a POSIX shell gives back byte for byte and that a terminal
/// shows as it is: unchanged when it holds only letters, digits and
/// "@%+=:,./_-"; in single quotes when it is otherwise terminal-safe; else
/// "$(printf '...')" with every control, quote, backslash and byte that is
/// not ASCII as an octal escape (a `directory` that ends in a line feed
/// gets a "/" after it, which names the same directory).
std::string shellWord(std::string_view word, bool directory = false);

}  // namespace quarnel
