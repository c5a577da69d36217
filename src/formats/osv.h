// The Go vulnerability database's documents: the index files and the
// entries in the OSV schema. Pure readers of outside data: every field is
// checked for its type, IDs for their form, and nothing here touches the
// network or the disk. Safe from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// Bounds on the documents, before and after decompression: the largest
/// real entry is about 13 KB, the module index a few MiB.
inline constexpr size_t kMaxOsvEntryBytes = size_t{1} << 20;
inline constexpr size_t kMaxOsvIndexBytes = size_t{64} << 20;

/// Whether `id` has the form "GO-<4 digits>-<4 or more digits>": only
/// such an ID becomes part of a URL or a path.
bool isGoVulnId(std::string_view id);

/// Whether `version` is a Semantic Versioning 2.0.0 version as OSV writes
/// them, without "v": three numbers without leading zeros, an optional
/// prerelease and build metadata ("1.2.0", "0.0.0-2021...-abc",
/// "2.7.0+incompatible"; not "1.1", "01.1.0", "1.1.0 ").
bool isSemanticVersion(std::string_view version);

/// Whether `time` is an RFC 3339 date and time ("2024-02-01T00:00:00Z").
bool isRfc3339Time(std::string_view time);

/// One event of a SEMVER range; exactly one field is set. Versions are
/// as the database writes them, without "v" ("0" for every version).
struct OsvEvent {
  std::string introduced;
  std::string fixed;
  std::string lastAffected;
};

/// One vulnerable package of an element and the platforms it is
/// vulnerable on: an empty list stands for every value.
struct OsvImport {
  std::string path;
  std::vector<std::string> goos;
  std::vector<std::string> goarch;
};

/// Whether an import entry is vulnerable on (goos, goarch): each of its
/// lists is empty or holds the value.
bool importAdmits(const OsvImport& import, std::string_view goos, std::string_view goarch);

/// One element of "affected": a module, its SEMVER ranges (each an ordered
/// event list) and the vulnerable packages it names (none: the whole module).
struct OsvAffected {
  std::string module;                           ///< package.name
  std::vector<std::vector<OsvEvent>> ranges;    ///< of type SEMVER only
  bool hasOtherRanges = false;                  ///< a range of another type was left out
  std::vector<OsvImport> imports;               ///< ecosystem_specific.imports[]
};

/// One entry.
struct OsvEntry {
  std::string id;
  std::string modified;
  std::string withdrawn;  ///< "" unless withdrawn
  std::vector<std::string> aliases;
  std::string summary;
  std::vector<OsvAffected> affected;
};

/// One advisory of a module in index/modules.json.
struct OsvIndexVuln {
  std::string id;
  std::string modified;
  std::string fixed;  ///< a hint only, "" when absent
};

struct OsvIndexModule {
  std::string path;
  std::vector<OsvIndexVuln> vulns;
};

/// The advisories of each module, by module path: looked up once for
/// every module of every package.
using OsvModuleIndex = std::unordered_map<std::string, std::vector<OsvIndexVuln>>;

/// Reads an entry. Errors (the reason only; the caller names the URL):
/// "invalid JSON: <parser's reason>", "<field>: expected <type>" for a
/// field of the wrong type ("affected[1].ranges[0].events[2]: expected an
/// object"), "id: <id> is not of the form GO-YYYY-NNNN"; for a SEMVER
/// range "<event>.fixed: \"bogus\" is not a semantic version",
/// "<range>.events: empty", "<range>: no introduced event"; "withdrawn:
/// <text> is not an RFC 3339 time".
Result<OsvEntry> parseOsvEntry(std::string_view json);

/// Reads index/modules.json; every ID must pass isGoVulnId ("[3].vulns[0].id:
/// \"../x\" is not of the form GO-YYYY-NNNN").
Result<std::vector<OsvIndexModule>> parseOsvModuleIndex(std::string_view json);

/// The "modified" time of index/db.json, as written.
Result<std::string> parseOsvDbModified(std::string_view json);

/// Whether a version lies in one SEMVER event list under `order` (Go's
/// version order on the database's texts): `introduced` opens an interval
/// ("0" from the first version), `fixed` closes it before itself,
/// `last_affected` after itself. The events are taken in version order
/// whatever order the document lists them in.
template <class Order>
bool inOsvRange(std::vector<OsvEvent> events, std::string_view version, Order order) {
  auto at = [](const OsvEvent& e) -> const std::string& {
    return !e.introduced.empty() ? e.introduced : (!e.fixed.empty() ? e.fixed : e.lastAffected);
  };
  std::stable_sort(events.begin(), events.end(), [&](const OsvEvent& a, const OsvEvent& b) {
    if (at(a) == "0" || at(b) == "0") return at(a) == "0" && at(b) != "0";
    return order(at(a), at(b)) < 0;
  });
  bool inside = false;
  for (const auto& e : events) {
    if (!e.introduced.empty()) {
      if (e.introduced == "0" || order(e.introduced, version) <= 0) inside = true;
    } else if (!e.fixed.empty()) {
      if (order(e.fixed, version) <= 0) inside = false;
    } else if (!e.lastAffected.empty()) {
      if (order(e.lastAffected, version) < 0) inside = false;
    }
  }
  return inside;
}

}  // namespace quarnel
