/*
 * Turns the findings of an audit into the text and the JSON that are printed. For text, auditText
 * asks findingsTable for each part in turn; it orders the packages by directory, and packageRows
 * filters and sorts the rows within one package. countFindings walks the same findings and splits
 * them by the same isAffecting test, which feeds summaryLine. auditJson goes another way, through
 * moduleJson and advisoryJson: it keeps the order of its input and puts both kinds of advisory in
 * one list, told apart by "counts". No state is kept between calls.
 */
#include "audit/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "platform/format.h"

namespace quarnel {

namespace {

// A separator goes in front of an item once out has text, so {"a", "b"} gives "a, b" and an empty
// list gives "".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + terminalSafe(i);
  return out;
}

// A replaced module reads "example.com/a => example.com/b v1.0.1". The mark "(approximate)" comes
// last, though it speaks of the module path.
std::string moduleText(const ShippedModule& m) {
  std::string out = terminalSafe(m.module);
  if (!m.replacement.empty()) out += " => " + terminalSafe(m.replacement);
  if (m.approximateModule) out += " (approximate)";
  return out;
}

// A module replaced by a directory has no version; "-" keeps its table cell from being blank.
std::string versionText(const ShippedModule& m) {
  if (m.version.empty()) return "-";
  return terminalSafe(m.version) + (m.approximateVersion ? " (approximate)" : "");
}

std::string exposureText(const Advisory& a) {
  switch (a.exposure) {
    case Exposure::whole:
      return "whole module";
    case Exposure::shipped:
      return joined(a.packages);
    case Exposure::bundled:
      return "bundled: " + joined(a.packages);
    case Exposure::notBundled:
      return "module bundled, vulnerable packages not: " + joined(a.packages);
    case Exposure::unknown:
      return "packages unknown: " + joined(a.packages);
    case Exposure::notBuilt:
      return exposureReason(a, ModuleRole::bundled) + ": " + joined(a.packages);
  }
  return "";
}

// The words for the JSON field "exposure". They carry no package names, since advisoryJson writes
// those under "vulnerable_packages".
const char* exposureWord(Exposure e) {
  switch (e) {
    case Exposure::whole:
      return "whole module";
    case Exposure::shipped:
      return "shipped";
    case Exposure::bundled:
      return "bundled";
    case Exposure::notBundled:
      return "module bundled, vulnerable packages not";
    case Exposure::unknown:
      return "packages unknown";
    case Exposure::notBuilt:
      return "not built for the distribution's platforms";
  }
  return "";
}

// The rows of one package in one part, sorted by module and advisory.
std::vector<std::vector<std::string>> packageRows(const PackageFindings& p, FindingsPart part) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& m : p.modules) {
    const std::string module = moduleText(m.module), version = versionText(m.module);
    for (const auto& a : m.advisories) {
      // Keeps the advisory when both sides agree: an affecting one in the shipped part, a
      // non-affecting one in the informational part. So an advisory lands in exactly one of the
      // two tables.
      if (isAffecting(a) != (part == FindingsPart::shipped)) continue;
      rows.push_back({terminalSafe(p.dir), module, version, a.id, a.fixed.empty() ? "-" : a.fixed, exposureText(a)});
    }
    // Without this line the advisories of unchecked modules would be listed a second time under
    // the informational heading.
    if (part != FindingsPart::shipped) continue;
    for (const auto& id : m.uncheckedIds) {
      rows.push_back({terminalSafe(p.dir), module, version, id, "-",
                      "not checked: replaced by the directory " + terminalSafe(m.module.replacement)});
    }
  }
  // Cells 1 and 3 are the module text and the advisory ID; a column added before them shifts these
  // indexes. The sort also mixes the unchecked rows in among the others of their module.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a[1], a[3]) < std::tie(b[1], b[3]);
  });
  return rows;
}

// Both branches are built as ordered_json because the conditional operator needs one common type.
nlohmann::ordered_json orNull(const std::string& s) { return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s); }

// ordered_json prints keys in the order they were first set, so moving an assignment here changes
// the output. The role comes from the module, as the advisory does not carry it.
nlohmann::ordered_json advisoryJson(const Advisory& a, ModuleRole role) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = a.id;
  o["aliases"] = a.aliases;
  o["summary"] = a.summary;
  o["fixed"] = orNull(a.fixed);
  o["fix_version"] = orNull(a.fixVersion);
  o["vulnerable_packages"] = a.packages;
  o["exposure"] = exposureWord(a.exposure);
  o["counts"] = isAffecting(a);
  o["reason"] = exposureReason(a, role);
  o["platforms"] = a.platforms;
  // "bundled" has three states. It is null where the question does not apply (the own module) or
  // cannot be answered (unknown packages). For notBuilt the exposure does not tell, so
  // namedBundled does. For the rest it is false for notBundled alone: a bundled module with
  // exposure "shipped" gives true.
  if (role == ModuleRole::own || a.exposure == Exposure::unknown) {
    o["bundled"] = nullptr;
  } else if (a.exposure == Exposure::notBuilt) {
    o["bundled"] = a.namedBundled;
  } else {
    o["bundled"] = a.exposure != Exposure::notBundled;
  }
  return o;
}

nlohmann::ordered_json moduleJson(const ModuleFindings& m) {
  const ShippedModule& s = m.module;
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["module"] = s.module;
  o["role"] = s.role == ModuleRole::own ? "own" : "bundled";
  o["replacement"] = orNull(s.replacement);
  o["version"] = orNull(s.version);
  o["approximate_module"] = s.approximateModule;
  o["approximate_version"] = s.approximateVersion;
  o["checked"] = s.checked;
  o["packages_known"] = s.packagesKnown;
  // Starting from array() makes a module without advisories print [] where a default value would
  // print null.
  nlohmann::ordered_json advisories = nlohmann::ordered_json::array();
  for (const auto& a : m.advisories) advisories.push_back(advisoryJson(a, s.role));
  o["advisories"] = std::move(advisories);
  o["unchecked_advisories"] = m.uncheckedIds;
  return o;
}

}  // namespace

std::string findingsTable(const std::vector<PackageFindings>& findings, FindingsPart part) {
  std::vector<std::vector<std::string>> cells{{"PACKAGE", "MODULE", "VERSION", "ADVISORY", "FIXED", "VULNERABLE PACKAGES"}};
  // Sorting pointers leaves the caller's findings untouched and copies no package. Entries with an
  // equal dir keep their input order.
  std::vector<const PackageFindings*> sorted;
  for (const auto& p : findings) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->dir < b->dir; });
  for (const auto* p : sorted) {
    for (auto& row : packageRows(*p, part)) cells.push_back(std::move(row));
  }
  // One row means the header alone. auditText relies on the empty string to leave out the
  // informational heading.
  if (cells.size() == 1) return "";
  return columnsText(cells);
}

// Advisories are counted by distinct ID, packages one by one: an ID that affects two packages
// gives affected 2 and advisories 1. An ID that affects one package and is informational in
// another is in both sets and counts in both totals. The uncheckedIds are not counted, though the
// first table lists them.
AuditCounts countFindings(const std::vector<PackageFindings>& findings) {
  AuditCounts c;
  std::set<std::string> ids, informational;
  for (const auto& p : findings) {
    ++c.packages;
    bool affected = false;
    for (const auto& m : p.modules) {
      for (const auto& a : m.advisories) {
        if (!isAffecting(a)) {
          informational.insert(a.id);
          continue;
        }
        affected = true;
        ids.insert(a.id);
      }
    }
    if (affected) ++c.affected;
  }
  c.advisories = static_cast<int>(ids.size());
  c.informational = static_cast<int>(informational.size());
  return c;
}

std::string summaryLine(const AuditCounts& counts, const std::string& modified) {
  std::string more;
  // The verb has to agree too: 1 gives "1 more advisory names", 2 gives "2 more advisories name".
  if (counts.informational > 0) {
    more = fmt::format("; {} more {} bundled code that is not shipped", counts.informational,
                       counts.informational == 1 ? "advisory names" : "advisories name");
  }
  return fmt::format("{} {} checked: {} affected by {} {}{} (database modified {})\n", counts.packages,
                     counts.packages == 1 ? "package" : "packages", counts.affected, counts.advisories,
                     counts.advisories == 1 ? "advisory" : "advisories", more, terminalSafe(modified));
}

std::string auditText(const std::vector<PackageFindings>& findings, const std::vector<std::string>& fixes,
                      const std::string& modified) {
  std::string out = findingsTable(findings, FindingsPart::shipped);
  // The first table may be empty while this one is not; the blank line in front is then left out
  // so the output does not begin with one.
  if (std::string informational = findingsTable(findings, FindingsPart::informational); !informational.empty()) {
    out += (out.empty() ? "" : "\n") + std::string(kInformationalHeading) + "\n" + informational + "\n";
  }
  out += summaryLine(countFindings(findings), modified);
  if (!fixes.empty()) {
    out += "\n";
    for (const auto& line : fixes) out += line + "\n";
  }
  return out;
}

std::string auditJson(const std::vector<PackageFindings>& findings, const std::vector<std::string>& fixes,
                      const std::vector<DirectoryError>& errors, const std::string& databaseUrl,
                      const std::string& modified) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["database"] = databaseUrl;
  doc["modified"] = modified;
  nlohmann::ordered_json packages = nlohmann::ordered_json::array();
  for (const auto& p : findings) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["package"] = p.dir;
    o["vendored"] = p.vendored;
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (const auto& m : p.modules) modules.push_back(moduleJson(m));
    o["modules"] = std::move(modules);
    packages.push_back(std::move(o));
  }
  doc["packages"] = std::move(packages);
  nlohmann::ordered_json failed = nlohmann::ordered_json::array();
  // Two pairs that each start with a string make the JSON library build an object, here
  // {"package": ..., "error": ...}, and not a nested array.
  for (const auto& e : errors) failed.push_back({{"package", e.dir}, {"error", e.error}});
  doc["errors"] = std::move(failed);
  doc["commands"] = fixes;
  // Texts from outside (module paths, summaries) need not be UTF-8.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace quarnel
