/*
 * Matches the modules that packages ship against advisory entries and turns the hits into findings
 * and shell lines. The caller takes the ids from neededEntryIds and loads those entries.
 * findVulnerabilities then moves each module into findingsOfModule, which keeps one Advisory per
 * entry that holds a candidate version, grades its exposure, and picks one version to raise a
 * bundled module to. fixLines reads those results last and prints commands or notes for the
 * affecting advisories. An id the index lists but the entry table lacks counts as withdrawn, so a
 * table with entries left out silently yields fewer findings.
 */
#include "audit/findings.h"

#include <algorithm>
#include <set>

#include "platform/format.h"
#include "source/releases.h"

namespace quarnel {

namespace {

// Every sort, maximum and range test here goes through this one order. A plain string comparison
// would put 1.10.0 before 1.9.0 and pick wrong fixes.
int goOrder(std::string_view a, std::string_view b) { return compareGoVersions(a, b); }

// Safe to apply twice: "1.2.3" becomes "v1.2.3", while "v1.2.3" and the empty string, which means
// no version, stay as they are.
std::string withV(std::string_view version) {
  if (version.empty() || version[0] == 'v') return std::string(version);
  return "v" + std::string(version);
}

// neededEntryIds, entryWithoutListedModule and findVulnerabilities must all skip the same paths.
// If only the first did, the ids of a pseudo-module would be absent from the table and pass for
// withdrawn.
bool isPseudoModule(std::string_view path) { return path == "stdlib" || path == "toolchain"; }

// Whether one element holds a version: in any of its SEMVER ranges, or
// in every version when it lists no SEMVER range at all.
bool elementHolds(const OsvAffected& element, std::string_view version) {
  if (element.ranges.empty()) return true;
  return std::any_of(element.ranges.begin(), element.ranges.end(),
                     [&](const auto& range) { return inOsvRange(range, version, goOrder); });
}

bool entryHolds(const OsvEntry& entry, std::string_view module, std::string_view version) {
  return std::any_of(entry.affected.begin(), entry.affected.end(),
                     [&](const OsvAffected& e) { return e.module == module && elementHolds(e, version); });
}

// The lowest "fixed" of the event list above `version`, "" when none.
std::string closingFix(const std::vector<OsvEvent>& events, std::string_view version) {
  std::string best;
  for (const auto& e : events) {
    // Fixes at or below the version close earlier intervals. With fixes 1.2.0 and 1.3.5, version
    // 1.3.1 skips the first and gets 1.3.5, while version 1.0.0 gets 1.2.0.
    if (e.fixed.empty() || goOrder(e.fixed, version) <= 0) continue;
    if (best.empty() || goOrder(e.fixed, best) < 0) best = e.fixed;
  }
  return best;
}

// The list must not be empty, since the result of max_element is dereferenced unchecked. Callers
// get here only after some candidate was held or some fix was found. The reference points into the
// argument, so it must not outlive it.
const std::string& highest(const std::vector<std::string>& versions) {
  return *std::max_element(versions.begin(), versions.end(),
                           [](const auto& a, const auto& b) { return goOrder(a, b) < 0; });
}

// The lowest fixed event of the module's elements in `entry` that lies
// above `floor` (inclusive when `inclusive`) and that `holds` rejects.
template <class Holds>
std::string lowestFreeFix(const std::vector<const OsvEntry*>& entriesOfModule, std::string_view module,
                          std::string_view floor, bool inclusive, Holds holds) {
  // Candidates come from all ranges of the module, not just the one holding the current version,
  // because the fix of one range may lie inside another. Sorting them first makes the first one
  // accepted the lowest.
  std::vector<std::string> fixes;
  for (const OsvEntry* entry : entriesOfModule) {
    for (const auto& element : entry->affected) {
      if (element.module != module) continue;
      for (const auto& range : element.ranges) {
        for (const auto& e : range) {
          if (!e.fixed.empty()) fixes.push_back(e.fixed);
        }
      }
    }
  }
  std::sort(fixes.begin(), fixes.end(), [](const auto& a, const auto& b) { return goOrder(a, b) < 0; });
  for (const auto& f : fixes) {
    int c = goOrder(f, floor);
    if (c < 0 || (c == 0 && !inclusive)) continue;
    // The predicate sees the version as the entry spells it; only the returned value gets the "v"
    // prefix.
    if (!holds(f)) return withV(f);
  }
  return "";
}

// The named packages as the bundle names them: a replacement's packages
// are bundled under the replaced module's path.
std::string bundledName(const ShippedModule& m, const std::string& package) {
  // With checkPath "example.com/fork" and module "example.com/orig", the package
  // "example.com/fork/sub" becomes "example.com/orig/sub". Without this mapping a package of a
  // replaced module would not be found among the bundled ones.
  if (m.checkPath == m.module || !package.starts_with(m.checkPath)) return package;
  return m.module + package.substr(m.checkPath.size());
}

bool isBundled(const ShippedModule& m, const std::string& package) {
  return std::find(m.packages.begin(), m.packages.end(), bundledName(m, package)) != m.packages.end();
}

// What the elements holding a version name: the whole module, the
// packages built for the platforms, and all named ones.
struct Named {
  bool anyWhole = false;
  std::set<std::string> all, built, platforms;
  // Adding the same element again changes nothing, so callers may call this once per matching
  // candidate. An element without imports sets anyWhole and adds no names; any other adds at least
  // one name to `all`. The goos and goarch values are gathered only from imports that the
  // platforms exclude.
  void add(const OsvAffected& element, const Platforms& p) {
    if (element.imports.empty()) anyWhole = true;
    for (const auto& i : element.imports) {
      all.insert(i.path);
      if (shipsOn(i, p)) {
        built.insert(i.path);
      } else {
        platforms.insert(i.goos.begin(), i.goos.end());
        platforms.insert(i.goarch.begin(), i.goarch.end());
      }
    }
  }
};

// The order of the tests decides the result. An element naming the whole module outweighs any
// named package, and the platform test comes before allPackages, so even the own module gets
// notBuilt when none of its named packages is built. Only packages in `built` are looked up in the
// bundle: one that is bundled but vulnerable only elsewhere does not count.
Exposure exposureOf(const ShippedModule& m, const Named& named) {
  if (named.anyWhole) return Exposure::whole;
  if (named.built.empty()) return Exposure::notBuilt;
  if (m.allPackages) return Exposure::shipped;
  if (!m.packagesKnown) return Exposure::unknown;
  for (const auto& p : named.built) {
    if (isBundled(m, p)) return Exposure::bundled;
  }
  return Exposure::notBundled;
}

// Whether the package would ship the vulnerable code of `entry` at `version`.
bool entryShipsAt(const OsvEntry& entry, const ShippedModule& m, std::string_view version, const Platforms& p) {
  Named named;
  for (const auto& element : entry.affected) {
    if (element.module == m.checkPath && elementHolds(element, version)) named.add(element, p);
  }
  // Each element that holds the version leaves either a name or anyWhole behind, so finding
  // neither means the entry does not hold this version. Without this return, exposureOf would be
  // asked about nothing and report notBuilt.
  if (named.all.empty() && !named.anyWhole) return false;
  Exposure e = exposureOf(m, named);
  return e != Exposure::notBundled && e != Exposure::notBuilt;
}

// The advisory of `entry` for a module, when one of its elements holds a
// version the module may be at.
std::optional<Advisory> adviseModule(const ShippedModule& m, const OsvEntry& entry, const Platforms& p) {
  Advisory a;
  bool held = false, openInterval = false;
  Named named;
  for (const auto& element : entry.affected) {
    if (element.module != m.checkPath) continue;
    // The module may be at any of several versions, so one held candidate is enough for an
    // advisory, and the results of all held candidates are merged into it.
    for (const auto& candidate : m.candidates) {
      if (!elementHolds(element, candidate)) continue;
      held = true;
      named.add(element, p);
      for (const auto& range : element.ranges) {
        if (!inOsvRange(range, candidate, goOrder)) continue;
        std::string fix = closingFix(range, candidate);
        // One interval without a closing fix is enough to leave the whole advisory without
        // `fixed`. The flag is applied after the loops, because a later range or candidate could
        // otherwise fill the field again.
        if (fix.empty()) openInterval = true;
        if (!fix.empty() && (a.fixed.empty() || goOrder(fix, a.fixed) > 0)) a.fixed = withV(fix);
      }
      if (element.ranges.empty()) openInterval = true;
    }
  }
  if (!held) return std::nullopt;
  if (openInterval) a.fixed.clear();
  a.id = entry.id;
  a.aliases = entry.aliases;
  a.summary = entry.summary;
  a.packages.assign(named.all.begin(), named.all.end());
  a.exposure = exposureOf(m, named);
  if (a.exposure == Exposure::notBuilt) {
    a.platforms.assign(named.platforms.begin(), named.platforms.end());
    // Looks through all named packages rather than the built ones, which are empty in this case.
    // It tells a package that is present but harmless on these platforms from one that is absent.
    a.namedBundled = m.allPackages || std::any_of(named.all.begin(), named.all.end(),
                                                  [&](const std::string& p) { return isBundled(m, p); });
  }
  const std::string& top = highest(m.candidates);
  // Can differ from `fixed`. At version 1.0.0, with one range fixed in 1.1.0 and another running
  // from 1.1.0 to 1.4.0, `fixed` is v1.1.0, but that version is still held by the second range, so
  // fixVersion is v1.4.0. The search starts above the highest candidate, so the result is an
  // upgrade from whichever version is shipped.
  a.fixVersion = lowestFreeFix({&entry}, m.checkPath, top, false,
                               [&](const std::string& v) { return entryHolds(entry, m.checkPath, v); });
  return a;
}

// The version the module is best raised to: the lowest fixed version
// above the shipped one that no advisory the package would ship holds.
// An advisory found without any fix would hold every candidate: it gets
// a line of its own instead.
std::string overrideVersionOf(const ModuleFindings& module, const std::vector<const OsvEntry*>& ofModule,
                              const Platforms& p) {
  const ShippedModule& m = module.module;
  std::set<std::string> unfixed;
  bool anyFixable = false;
  for (const auto& a : module.advisories) {
    if (!isAffecting(a)) continue;
    if (a.fixVersion.empty()) {
      unfixed.insert(a.id);
    } else {
      anyFixable = true;
    }
  }
  // Also guards the call to highest below: a fixable advisory exists only if a candidate was held,
  // so the candidates are not empty from here on.
  if (!anyFixable) return "";
  // Entries that do not affect the shipped version stay in this list. One whose range starts at a
  // later version must still be able to reject a target, or the upgrade would bring in a new
  // vulnerability.
  std::vector<const OsvEntry*> blocking;
  for (const OsvEntry* e : ofModule) {
    if (!unfixed.contains(e->id)) blocking.push_back(e);
  }
  auto anyShips = [&](const std::string& v) {
    return std::any_of(blocking.begin(), blocking.end(), [&](const OsvEntry* e) { return entryShipsAt(*e, m, v, p); });
  };
  return lowestFreeFix(blocking, m.checkPath, highest(m.candidates), false, anyShips);
}

ModuleFindings findingsOfModule(ShippedModule&& shipped, const std::vector<OsvIndexVuln>* listed,
                                const EntryTable& entries, const Platforms& platforms) {
  ModuleFindings out;
  // The move comes first, and `m` refers to the module in its new place. `shipped` must not be
  // read after this.
  out.module = std::move(shipped);
  const ShippedModule& m = out.module;
  if (listed == nullptr) return out;
  std::vector<const OsvEntry*> ofModule;
  for (const auto& v : *listed) {
    auto it = entries.find(v.id);
    if (it == entries.end()) continue;  // withdrawn
    // Points into the caller's table, which must stay unchanged while this function runs. The
    // pointers are not kept in the result.
    ofModule.push_back(&it->second);
    if (!m.checked) {
      out.uncheckedIds.push_back(v.id);
      continue;
    }
    if (auto a = adviseModule(m, it->second, platforms)) out.advisories.push_back(std::move(*a));
  }
  // The index can list an id more than once for a module. Sorting puts equal ids side by side, as
  // std::unique needs, and either copy may go because both were built from the same entry.
  std::sort(out.advisories.begin(), out.advisories.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  out.advisories.erase(std::unique(out.advisories.begin(), out.advisories.end(),
                                   [](const auto& a, const auto& b) { return a.id == b.id; }),
                       out.advisories.end());
  std::sort(out.uncheckedIds.begin(), out.uncheckedIds.end());
  out.uncheckedIds.erase(std::unique(out.uncheckedIds.begin(), out.uncheckedIds.end()), out.uncheckedIds.end());
  if (m.role == ModuleRole::bundled) out.overrideVersion = overrideVersionOf(out, ofModule, platforms);
  return out;
}

std::string idList(const std::vector<const Advisory*>& advisories) {
  std::string out;
  for (const Advisory* a : advisories) out += (out.empty() ? "" : ", ") + a->id;
  return out;
}

// Advisories that do not affect the package get no line. The rest are split by whether they have a
// fix, so one module can yield both a fix line and a "no fixed version yet" line. The pointers
// refer to `m.advisories` and are used only within this call.
void moduleFixLines(const PackageFindings& p, const ModuleFindings& m, std::vector<std::string>& out) {
  std::vector<const Advisory*> fixable, unfixed;
  for (const auto& a : m.advisories) {
    if (!isAffecting(a)) continue;
    (a.fixVersion.empty() ? unfixed : fixable).push_back(&a);
  }
  const std::string dir = shellWord(p.dir, true);
  const ShippedModule& s = m.module;
  if (!fixable.empty()) {
    const std::string& fix = m.overrideVersion;
    // The own module has no overrideVersion, so the line names the highest of the advisories' own
    // fix versions: for v1.9.0 and v1.10.0 it says v1.10.0.
    if (s.role == ModuleRole::own) {
      std::vector<std::string> versions;
      for (const Advisory* a : fixable) versions.push_back(a->fixVersion);
      out.push_back(fmt::format("quarnel update {}  # {} {}: fixed in {}", dir, terminalSafe(s.module), idList(fixable),
                                highest(versions)));
    } else if (!s.replacement.empty()) {
      // The line starts with "#", so pasting the output into a shell runs nothing for a replaced
      // module.
      out.push_back(fmt::format("# {}: {} is replaced by {} in upstream's go.mod; {} fixes {}", dir,
                                terminalSafe(s.module), terminalSafe(s.replacement), fix, idList(fixable)));
    } else {
      // Module and version are quoted as one word, since together they form one argument of the
      // command.
      out.push_back(fmt::format("quarnel update -override {} {}  # {}", shellWord(s.module + "@" + fix), dir,
                                idList(fixable)));
    }
  }
  if (!unfixed.empty()) {
    out.push_back(fmt::format("# {}: {}: no fixed version yet ({})", dir, terminalSafe(s.module), idList(unfixed)));
  }
}

// A word that holds controls or bytes that are not UTF-8, as printf makes
// it from octal escapes: the line stays printable and the shell still
// gets every byte. Command substitution drops trailing line feeds, so a
// directory that ends in one is named with a "/" after it.
std::string printfWord(std::string_view text, bool directory) {
  std::string format;
  for (char c : text) {
    // char may be signed; without the cast a byte such as 0xE9 could be negative and would not
    // format as \351.
    auto u = static_cast<unsigned char>(c);
    // The text becomes printf's format string, where a lone percent sign would start a conversion.
    if (c == '%') {
      format += "%%";
    } else if (u >= 0x20 && u < 0x7f && c != '\\' && c != '\'' && !(c == '-' && format.empty())) {
      format += c;
    } else {
      // Always three octal digits, so that a digit following in the text is not read as part of
      // the escape.
      format += fmt::format("\\{:03o}", u);
    }
  }
  if (directory && text.ends_with('\n')) format += '/';
  return "\"$(printf '" + format + "')\"";
}

}  // namespace

bool shipsOn(const OsvImport& import, const Platforms& platforms) {
  // One matching architecture is enough, and an empty goarch list admits no import at all.
  return std::any_of(platforms.goarch.begin(), platforms.goarch.end(),
                     [&](const std::string& arch) { return importAdmits(import, platforms.goos, arch); });
}

bool isAffecting(const Advisory& advisory) {
  return advisory.exposure != Exposure::notBundled && advisory.exposure != Exposure::notBuilt;
}

std::string exposureReason(const Advisory& advisory, ModuleRole role) {
  switch (advisory.exposure) {
    case Exposure::whole:
      return role == ModuleRole::own ? "the package's own module" : "whole module bundled";
    case Exposure::shipped:
      return "a package of the package's own module";
    case Exposure::bundled:
      return "vulnerable package bundled";
    case Exposure::unknown:
      return "no vendor archive: the bundled packages are unknown";
    case Exposure::notBundled:
      return "vulnerable packages not bundled";
    case Exposure::notBuilt: {
      // Platforms "darwin" and "windows" give "darwin, windows only". The names come from the
      // database, so they pass through terminalSafe before they are shown.
      std::string out;
      for (const auto& p : advisory.platforms) out += (out.empty() ? "" : ", ") + terminalSafe(p);
      return (out.empty() ? "other platforms" : out) + " only";
    }
  }
  return "";
}

std::vector<std::string> neededEntryIds(const std::vector<ShippedPackage>& packages,
                                        const OsvModuleIndex& index) {
  // The set merges ids shared by several modules or packages, so each entry is asked for once, and
  // its order gives the sorted result.
  std::set<std::string> ids;
  for (const auto& p : packages) {
    for (const auto& m : p.modules) {
      if (isPseudoModule(m.checkPath)) continue;
      auto it = index.find(m.checkPath);
      if (it == index.end()) continue;
      for (const auto& v : it->second) ids.insert(v.id);
    }
  }
  return {ids.begin(), ids.end()};
}

std::optional<UnlistedModule> entryWithoutListedModule(const std::vector<ShippedPackage>& packages,
                                                       const OsvModuleIndex& index, const EntryTable& entries) {
  // Ordered by id and then module, so the first element is the one to report, whatever order the
  // packages came in.
  std::set<std::pair<std::string, std::string>> missing;  // (id, module)
  for (const auto& p : packages) {
    for (const auto& m : p.modules) {
      auto it = isPseudoModule(m.checkPath) ? index.end() : index.find(m.checkPath);
      if (it == index.end()) continue;
      for (const auto& v : it->second) {
        auto e = entries.find(v.id);
        if (e == entries.end()) continue;  // withdrawn
        const auto& affected = e->second.affected;
        if (std::none_of(affected.begin(), affected.end(), [&](const auto& a) { return a.module == m.checkPath; })) {
          missing.insert({v.id, m.checkPath});
        }
      }
    }
  }
  if (missing.empty()) return std::nullopt;
  return UnlistedModule{missing.begin()->first, missing.begin()->second};
}

std::vector<PackageFindings> findVulnerabilities(
    std::vector<ShippedPackage>&& packages,
    const OsvModuleIndex& index, const EntryTable& entries, const Platforms& platforms) {
  std::vector<PackageFindings> out;
  out.reserve(packages.size());
  for (auto& p : packages) {
    PackageFindings f;
    f.dir = std::move(p.dir);
    f.vendored = p.vendored;
    f.modules.reserve(p.modules.size());
    for (auto& m : p.modules) {
      // The lookup must come before the move below, which empties the module. The pointer passed
      // on refers into `index`, not into the module.
      auto it = isPseudoModule(m.checkPath) ? index.end() : index.find(m.checkPath);
      f.modules.push_back(
          findingsOfModule(std::move(m), it == index.end() ? nullptr : &it->second, entries, platforms));
    }
    p.modules = {};
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::string> fixLines(const std::vector<PackageFindings>& findings) {
  std::vector<std::string> out;
  for (const auto& p : findings) {
    for (const auto& m : p.modules) moduleFixLines(p, m, out);
  }
  return out;
}

std::string shellWord(std::string_view text, bool directory) {
  if (!isTerminalSafe(text)) return printfWord(text, directory);
  // An empty word is not plain: it must come out as '' or the shell would drop the argument.
  bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
  // added and the string reopened: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace quarnel
