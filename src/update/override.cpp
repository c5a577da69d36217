/*
 * Checks the overrides a user asks for, merges them with those the spec file already records, and
 * words what became of them for the summary. The list from parseOverrideValues goes to
 * refusalBeforeFetch and then to overrideRequest, which copies the spec's recorded lines unchecked
 * and so relies on the refusal having run first. The resulting request and the outcomes, paired by
 * position, feed overrideSummaryLines. Bundled versions are compared through maps by module path,
 * built from the old spec's text or the new module list.
 */
#include "update/override.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/format.h"
#include "source/releases.h"
#include "source/version.h"
#include "spec/rewrite.h"

namespace quarnel {

namespace {

// A module path as go accepts one on its command line: no option, no
// blank, no quoting, no "@".
bool isModulePath(std::string_view path) {
  if (path.empty() || path.front() == '-' || path.front() == '/' || path.back() == '/') return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '~' || c == '/';
  });
}

std::string joinedList(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// When a path is listed twice the first version stays, because emplace leaves an existing key
// alone.
std::map<std::string, std::string> versionsByModule(const std::vector<BundledModule>& modules) {
  std::map<std::string, std::string> out;
  for (const auto& m : modules) out.emplace(m.path, m.version);
  return out;
}

// The empty version is tested first because the comparison needs two versions. An override at
// v1.4.0 with upstream at v1.3.0 is still the higher one, so only a lack of bundled packages
// explains the drop; with upstream at v1.4.0 or later, upstream has caught up.
std::string dropReason(const BundledOverride& b) {
  if (b.upstreamVersion.empty()) return "upstream requires it no more";
  if (compareGoVersions(b.version, b.upstreamVersion) > 0) return "no package of it is bundled any more";
  return "upstream now requires " + b.upstreamVersion;
}

}  // namespace

Result<std::vector<ModuleOverride>> parseOverrideValues(const std::vector<std::string>& values) {
  std::vector<ModuleOverride> out;
  for (const auto& value : values) {
    // Splitting at the last "@" leaves any earlier one in the module, where isModulePath refuses
    // it. Without an "@" both parts are empty and the same test fails.
    const size_t at = value.rfind('@');
    const std::string module = at == std::string::npos ? "" : value.substr(0, at);
    const std::string version = at == std::string::npos ? "" : value.substr(at + 1);
    if (!isModulePath(module) || !version.starts_with("v") || !isGoVersion(version)) {
      return makeError("invalid value " + quote(value) + " for flag -override: want <module>@<version>");
    }
    // go reads "v1.1" as a query and keeps other build metadata as typed:
    // only the canonical form is recorded.
    const size_t plus = version.find('+');
    // "v2.0.0+incompatible" passes the suffix test, "v2.0.0+build5" does not.
    if (!isSemverTag(version) || (plus != std::string::npos && version.substr(plus) != "+incompatible")) {
      return makeError("invalid value " + quote(value) + " for flag -override: " + quote(version) +
                       " is not a canonical version (vX.Y.Z, a prerelease, a pseudo-version or +incompatible)");
    }
    // Only the module is compared, so repeating a module is an error even with the same version.
    for (const auto& o : out) {
      if (o.module == module) return makeError("invalid value " + quote(value) + " for flag -override: names " + module + " twice");
    }
    out.push_back({module, version, false});
  }
  // Modules are unique by now, so the order does not depend on how the options were typed.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.module < b.module; });
  return out;
}

// The spec's own lines are checked even when no override is asked for, since overrideRequest
// carries them into the request either way. After that the first refusal found is returned, in the
// order of `overrides`.
std::string refusalBeforeFetch(const PackageSpec& spec, const std::vector<ModuleOverride>& overrides) {
  // What the spec carries becomes arguments of go get, as the options do.
  for (const auto& carried : specBundledOverrides(spec.text)) {
    // Each line is parsed alone, so a module recorded twice is not refused here; overrideRequest
    // keeps its first line. The parser's message speaks of the flag, hence the separate wording
    // below.
    if (!parseOverrideValues({carried.module + "@" + carried.version}).ok()) {
      return "Cannot update " + quote(spec.dir) + ": the \"# Bundled overrides:\" line " +
             quote(carried.module + " " + carried.version) + " names no <module> <version>";
    }
  }
  if (overrides.empty()) return "";
  if (!spec.vendored) {
    return "Cannot override: " + spec.dir + " does not bundle its dependencies; update the package of " +
           overrides.front().module + " instead";
  }
  const std::map<std::string, std::string> bundled = versionsByModule(specBundledModules(spec.text));
  for (const auto& o : overrides) {
    auto it = bundled.find(o.module);
    if (it == bundled.end()) return "Cannot override: " + spec.dir + " does not bundle " + o.module;
    // Equality is refused too: with v1.2.0 bundled, asking for v1.2.0 fails and v1.2.1 passes.
    if (compareGoVersions(o.version, it->second) <= 0) {
      return "Cannot override " + o.module + ": " + o.version + " is not newer than the bundled " + it->second;
    }
  }
  return "";
}

// An explicit override beats a recorded one for the same module, whichever version is higher. The
// last field of each entry marks it as carried, which later decides its summary line.
OverrideRequest overrideRequest(const PackageSpec& spec, const std::vector<ModuleOverride>& explicitOverrides) {
  OverrideRequest r;
  r.packageDir = spec.dir;
  r.overrides = explicitOverrides;
  for (const auto& carried : specBundledOverrides(spec.text)) {
    const bool asked = std::any_of(explicitOverrides.begin(), explicitOverrides.end(),
                                   [&carried](const ModuleOverride& o) { return o.module == carried.module; });
    // Looks at the list as it grows, so a second recorded line for one module is skipped.
    const bool twice = std::any_of(r.overrides.begin(), r.overrides.end(),
                                   [&carried](const ModuleOverride& o) { return o.module == carried.module; });
    if (!asked && !twice) r.overrides.push_back({carried.module, carried.version, true});
  }
  // Carried entries were appended after the explicit ones, so the list is sorted again.
  std::sort(r.overrides.begin(), r.overrides.end(), [](const auto& a, const auto& b) { return a.module < b.module; });
  return r;
}

// outcomes[i] must belong to request.overrides[i]: whether an override was asked for or carried is
// read from the request alone. A dropped one is listed as dropped in both cases.
std::string overrideSummaryLines(const OverrideRequest& request, const std::vector<BundledOverride>& outcomes) {
  std::vector<std::string> asked, kept, dropped;
  for (size_t i = 0; i < outcomes.size() && i < request.overrides.size(); ++i) {
    const BundledOverride& b = outcomes[i];
    if (!b.kept) {
      dropped.push_back(b.module + " " + b.version + " (" + dropReason(b) + ")");
      continue;
    }
    std::string text = b.module + " " + b.version + " (upstream requires " + b.upstreamVersion + ")";
    (request.overrides[i].carried ? kept : asked).push_back(std::move(text));
  }
  std::string out;
  if (!asked.empty()) out += "    Overrides: " + joinedList(asked) + "\n";
  if (!kept.empty()) out += "    Overrides kept: " + joinedList(kept) + "\n";
  if (!dropped.empty()) out += "    Overrides dropped: " + joinedList(dropped) + "\n";
  return out;
}

std::string bundledVersionChanges(std::string_view oldSpec, const std::vector<BundledModule>& now) {
  const std::map<std::string, std::string> before = versionsByModule(specBundledModules(oldSpec));
  std::vector<std::string> changes;
  for (const auto& m : now) {
    auto it = before.find(m.path);
    // Any difference in the text counts, so a lowered version is listed as well; a module new to
    // the bundle is not.
    if (it != before.end() && it->second != m.version) {
      changes.push_back(m.path + " " + it->second + " \u2192 " + m.version);
    }
  }
  return changes.empty() ? "" : "    Bundled versions changed: " + joinedList(changes) + "\n";
}

std::vector<std::string> withoutVersionChanges(const std::vector<std::string>& entries, std::string_view oldSpec,
                                               const std::vector<BundledModule>& now) {
  const std::map<std::string, std::string> before = versionsByModule(specBundledModules(oldSpec));
  const std::map<std::string, std::string> after = versionsByModule(now);
  std::vector<std::string> out;
  for (const auto& e : entries) {
    // "example.org/m = v1.2.0" gives "example.org/m". An entry without " = " is taken whole as the
    // module.
    const std::string module = e.substr(0, e.find(" = "));
    if (before.contains(module) && after.contains(module)) continue;
    out.push_back(e);
  }
  return out;
}

// `specPath` needs a directory part: what stands before its last slash is printed as the argument
// of the build command.
std::string overrideToDo(const std::string& specPath, bool hasPatches) {
  std::string out = "\nStill to do:\n";
  out += "    Changelog: an entry that names the overrides\n";
  // The package directory is the spec file's.
  const std::string dir = specPath.substr(0, specPath.rfind('/'));
  out += "    Build: quarnel build " + dir + " (go build -mod=vendor checks the raised go.mod)\n";
  if (hasPatches) {
    out += "    Patches: the spec's patches are applied after the vendor archive is unpacked: a patch to go.mod "
           "or go.sum now meets the overridden files\n";
  }
  return out;
}

}  // namespace quarnel
