#include "audit/findings.h"

#include <algorithm>
#include <set>

#include "platform/format.h"
#include "source/releases.h"

namespace quarnel {

namespace {

int goOrder(std::string_view a, std::string_view b) { return compareGoVersions(a, b); }

std::string withV(std::string_view version) {
  if (version.empty() || version[0] == 'v') return std::string(version);
  return "v" + std::string(version);
}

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
    if (e.fixed.empty() || goOrder(e.fixed, version) <= 0) continue;
    if (best.empty() || goOrder(e.fixed, best) < 0) best = e.fixed;
  }
  return best;
}

const std::string& highest(const std::vector<std::string>& versions) {
  return *std::max_element(versions.begin(), versions.end(),
                           [](const auto& a, const auto& b) { return goOrder(a, b) < 0; });
}

// The lowest fixed event of the module's elements in `entry` that lies
// above `floor` (inclusive when `inclusive`) and that `holds` rejects.
template <class Holds>
std::string lowestFreeFix(const std::vector<const OsvEntry*>& entriesOfModule, std::string_view module,
                          std::string_view floor, bool inclusive, Holds holds) {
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
    if (!holds(f)) return withV(f);
  }
  return "";
}

// The named packages as the bundle names them: a replacement's packages
// are bundled under the replaced module's path.
std::string bundledName(const ShippedModule& m, const std::string& package) {
  if (m.checkPath == m.module || !package.starts_with(m.checkPath)) return package;
  return m.module + package.substr(m.checkPath.size());
}

Exposure exposureOf(const ShippedModule& m, const std::vector<std::string>& named, bool anyWhole) {
  if (m.allPackages) return anyWhole ? Exposure::whole : Exposure::shipped;
  if (anyWhole) return Exposure::whole;
  if (!m.packagesKnown) return Exposure::unknown;
  for (const auto& p : named) {
    if (std::find(m.packages.begin(), m.packages.end(), bundledName(m, p)) != m.packages.end()) {
      return Exposure::bundled;
    }
  }
  return Exposure::notBundled;
}

// The advisory of `entry` for a module, when one of its elements holds a
// version the module may be at.
std::optional<Advisory> adviseModule(const ShippedModule& m, const OsvEntry& entry) {
  Advisory a;
  bool held = false, anyWhole = false, openInterval = false;
  std::set<std::string> named;
  for (const auto& element : entry.affected) {
    if (element.module != m.checkPath) continue;
    for (const auto& candidate : m.candidates) {
      if (!elementHolds(element, candidate)) continue;
      held = true;
      if (element.packages.empty()) anyWhole = true;
      named.insert(element.packages.begin(), element.packages.end());
      for (const auto& range : element.ranges) {
        if (!inOsvRange(range, candidate, goOrder)) continue;
        std::string fix = closingFix(range, candidate);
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
  a.packages.assign(named.begin(), named.end());
  a.exposure = exposureOf(m, a.packages, anyWhole);
  const std::string& top = highest(m.candidates);
  a.fixVersion = lowestFreeFix({&entry}, m.checkPath, top, false,
                               [&](const std::string& v) { return entryHolds(entry, m.checkPath, v); });
  return a;
}

// The version the module is best raised to, judged against every entry
// that lists it.
std::string overrideVersionOf(const ModuleFindings& module, const std::vector<const OsvEntry*>& ofModule) {
  std::vector<std::string> fixes;
  for (const auto& a : module.advisories) {
    if (isAffecting(a) && !a.fixVersion.empty()) fixes.push_back(a.fixVersion);
  }
  if (fixes.empty()) return "";
  const std::string required = highest(fixes);
  const std::string& path = module.module.checkPath;
  auto anyHolds = [&](const std::string& v) {
    return std::any_of(ofModule.begin(), ofModule.end(), [&](const OsvEntry* e) { return entryHolds(*e, path, v); });
  };
  if (!anyHolds(required)) return required;
  std::string free = lowestFreeFix(ofModule, path, required, false, anyHolds);
  return free.empty() ? required : free;
}

ModuleFindings findingsOfModule(ShippedModule&& shipped, const std::vector<OsvIndexVuln>* listed,
                                const EntryTable& entries) {
  ModuleFindings out;
  out.module = std::move(shipped);
  const ShippedModule& m = out.module;
  if (listed == nullptr) return out;
  std::vector<const OsvEntry*> ofModule;
  for (const auto& v : *listed) {
    auto it = entries.find(v.id);
    if (it == entries.end()) continue;  // withdrawn
    ofModule.push_back(&it->second);
    if (!m.checked) {
      out.uncheckedIds.push_back(v.id);
      continue;
    }
    if (auto a = adviseModule(m, it->second)) out.advisories.push_back(std::move(*a));
  }
  std::sort(out.advisories.begin(), out.advisories.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  out.advisories.erase(std::unique(out.advisories.begin(), out.advisories.end(),
                                   [](const auto& a, const auto& b) { return a.id == b.id; }),
                       out.advisories.end());
  std::sort(out.uncheckedIds.begin(), out.uncheckedIds.end());
  out.uncheckedIds.erase(std::unique(out.uncheckedIds.begin(), out.uncheckedIds.end()), out.uncheckedIds.end());
  if (m.role == ModuleRole::bundled) out.overrideVersion = overrideVersionOf(out, ofModule);
  return out;
}

std::string idList(const std::vector<const Advisory*>& advisories) {
  std::string out;
  for (const Advisory* a : advisories) out += (out.empty() ? "" : ", ") + a->id;
  return out;
}

}  // namespace

bool isAffecting(const Advisory& advisory) { return advisory.exposure != Exposure::notBundled; }

std::vector<std::string> neededEntryIds(const std::vector<ShippedPackage>& packages,
                                        const OsvModuleIndex& index) {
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

std::vector<PackageFindings> findVulnerabilities(
    std::vector<ShippedPackage>&& packages,
    const OsvModuleIndex& index, const EntryTable& entries) {
  std::vector<PackageFindings> out;
  out.reserve(packages.size());
  for (auto& p : packages) {
    PackageFindings f;
    f.dir = std::move(p.dir);
    f.vendored = p.vendored;
    f.archiveMissing = p.archiveMissing;
    f.identity = std::move(p.identity);
    f.modules.reserve(p.modules.size());
    for (auto& m : p.modules) {
      auto it = isPseudoModule(m.checkPath) ? index.end() : index.find(m.checkPath);
      f.modules.push_back(findingsOfModule(std::move(m), it == index.end() ? nullptr : &it->second, entries));
    }
    p.modules = {};
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::string> moduleFixLines(const PackageFindings& p, const ModuleFindings& m) {
  std::vector<std::string> out;
  std::vector<const Advisory*> fixable, unfixed;
  for (const auto& a : m.advisories) {
    if (!isAffecting(a)) continue;
    (a.fixVersion.empty() ? unfixed : fixable).push_back(&a);
  }
  const std::string dir = shellWord(p.dir);
  const ShippedModule& s = m.module;
  if (!fixable.empty()) {
    const std::string& fix = m.overrideVersion;
    if (s.role == ModuleRole::own) {
      std::vector<std::string> versions;
      for (const Advisory* a : fixable) versions.push_back(a->fixVersion);
      out.push_back(fmt::format("quarnel update {}  # {} {}: fixed in {}", dir, terminalSafe(s.module), idList(fixable),
                                highest(versions)));
    } else if (!s.replacement.empty()) {
      out.push_back(fmt::format("# {}: {} is replaced by {} in upstream's go.mod; {} fixes {}", dir,
                                terminalSafe(s.module), terminalSafe(s.replacement), fix, idList(fixable)));
    } else {
      out.push_back(fmt::format("quarnel update -override {} {}  # {}", shellWord(s.module + "@" + fix), dir,
                                idList(fixable)));
    }
  }
  if (!unfixed.empty()) {
    out.push_back(fmt::format("# {}: {}: no fixed version yet ({})", dir, terminalSafe(s.module), idList(unfixed)));
  }
  return out;
}

std::vector<std::string> fixLines(const std::vector<PackageFindings>& findings) {
  std::vector<std::string> out;
  for (const auto& p : findings) {
    for (const auto& m : p.modules) {
      for (auto& line : moduleFixLines(p, m)) out.push_back(std::move(line));
    }
  }
  return out;
}

std::string shellWord(std::string_view text) {
  const std::string word = terminalSafe(text);
  bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace quarnel
