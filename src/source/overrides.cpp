/*
 * Raises bundled modules in a checkout before vendoring and checks afterwards that they were
 * really bundled. The build list is read once and each override is decided against it; only then
 * does `go get` start to change the requirements. The outcomes vector links the two entry points:
 * applyOverrides fills it with one entry per request, in request order, and checkOverridesBundled
 * finds the request again by the same index. A dropped override stays in the vector with `kept`
 * false.
 */
#include "source/overrides.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/log.h"
#include "source/releases.h"
#include "source/vendoring.h"

namespace quarnel {

namespace {

// The pointer leads into `list`, so it holds only while that vector is alive and unchanged.
const SelectedModule* findSelected(const std::vector<SelectedModule>& list, std::string_view module) {
  for (const auto& m : list) {
    if (m.path == module) return &m;
  }
  return nullptr;
}

Error notBundled(std::string_view packageDir, std::string_view module) {
  return vendorFailure("Cannot override: " + std::string(packageDir) + " does not bundle " + std::string(module));
}

// Runs go on each call instead of keeping a result, since applyOverrides needs the list as it
// stands after its own `go get` runs.
Result<std::vector<SelectedModule>> readBuildList(const std::string& gopath, const std::string& repo) {
  std::string listed;
  Command list = vendorGoCommand({"list", "-m", "-json", "all"}, gopath + "/src/" + repo);
  if (auto err = runVendorGo(list, gopath, repo, &listed); !err.ok()) return *err;
  auto buildList = parseBuildList(listed);
  if (!buildList) return vendorFailure("Could not vendor the dependencies: " + buildList.error().message());
  return buildList;
}

// The first module of `after` that `before` lacks at that version, as
// "<path> <version>"; "" when none.
std::string firstChange(const std::vector<SelectedModule>& before, const std::vector<SelectedModule>& after) {
  // A module that is new in `after` counts as a change just as another version does: with a at
  // v1.0.0 before and v1.1.0 after, the result is "a v1.1.0".
  for (const auto& m : after) {
    const SelectedModule* was = findSelected(before, m.path);
    if (was == nullptr || was->version != m.version) return m.path + " " + m.version;
  }
  return "";
}

}  // namespace

Result<std::vector<SelectedModule>> parseBuildList(std::string_view json) {
  std::vector<SelectedModule> out;
  // go prints one object after another, not an array, so each is cut out and parsed by itself. The
  // last argument turns exceptions off: a broken object comes back as a discarded value, which
  // is_object refuses.
  for (std::string_view text : jsonObjectTexts(json)) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return makeError("go list -m -json all: unreadable output");
    if (j.value("Main", false)) continue;
    SelectedModule m{j.value("Path", ""), j.value("Version", ""), ""};
    if (auto r = j.find("Replace"); r != j.end() && r->is_object()) {
      m.replacement = r->value("Path", "");
      if (std::string v = r->value("Version", ""); !v.empty()) m.replacement += " " + v;
    }
    if (!m.path.empty()) out.push_back(std::move(m));
  }
  return out;
}

Result<BundledOverride> decideOverride(const ModuleOverride& o, const SelectedModule* selected,
                                       std::string_view packageDir) {
  // `kept` starts false and turns true only on the last path. An empty upstreamVersion lets
  // applyOverrides tell a module upstream no longer has from one that has caught up.
  BundledOverride b{o.module, o.version, "", false};
  if (selected == nullptr) {
    if (o.carried) return b;
    return notBundled(packageDir, o.module);
  }
  // Stands before the version comparison, so a replaced module is refused even where a carried
  // override would otherwise be dropped as caught up.
  if (!selected->replacement.empty()) {
    return vendorFailure("Cannot override " + o.module + ": go.mod replaces it with " + selected->replacement);
  }
  b.upstreamVersion = selected->version;
  // Equal versions count as caught up: a carried v1.4.0 against upstream's v1.4.0 is dropped,
  // while v1.5.0 against v1.4.0 is kept.
  if (compareGoVersions(o.version, selected->version) <= 0) {
    if (o.carried) return b;
    return vendorFailure("Cannot override " + o.module + ": " + o.version + " is not newer than the bundled " +
                         selected->version);
  }
  b.kept = true;
  return b;
}

Status applyOverrides(const OverrideRequest& request, const std::string& gopath, const std::string& repo,
                      std::vector<BundledOverride>& out) {
  out.clear();
  if (request.overrides.empty()) return {};
  const std::string repoDir = gopath + "/src/" + repo;
  auto buildList = readBuildList(gopath, repo);
  if (!buildList) return buildList.error();
  // Each decision falls before the first `go get`, so a refusal ends the call with no module
  // raised; `out` then holds the entries decided so far.
  for (const auto& o : request.overrides) {
    auto decided = decideOverride(o, findSelected(*buildList, o.module), request.packageDir);
    if (!decided) return decided.error();
    out.push_back(std::move(*decided));
  }
  std::string raised;
  for (const auto& b : out) {
    if (!b.kept) {
      logf("INFO: Dropping the override of {} {}: upstream requires {}", b.module, b.version,
           b.upstreamVersion.empty() ? "it no more" : b.upstreamVersion);
      continue;
    }
    logf("Overriding {} {} with {}", b.module, b.upstreamVersion, b.version);
    // The module path and version have been checked: neither begins with "-".
    Command get = vendorGoCommand({"get", b.module + "@" + b.version}, repoDir);
    if (auto err = runVendorGo(get, gopath, repo, nullptr, "Could not override " + b.module + ": "); !err.ok()) return err;
    raised += (raised.empty() ? "" : ", ") + b.module;
  }
  if (raised.empty()) return {};
  // The main module's packages and their tests named: go records every
  // checksum go mod vendor needs of the raised modules, whatever the module
  // cache held before. It changes no version: the main module has none.
  auto before = readBuildList(gopath, repo);
  // This list was read after the raises, so the comparison below sees only what `go get -t ./...`
  // changes, not the versions asked for.
  if (!before) return before.error();
  Command sums = vendorGoCommand({"get", "-t", "./..."}, repoDir);
  if (auto err = runVendorGo(sums, gopath, repo, nullptr, "Could not override " + raised + ": "); !err.ok()) return err;
  auto after = readBuildList(gopath, repo);
  if (!after) return after.error();
  // An import no requirement provides would have go pick a module of its
  // own choosing: go mod vendor refuses that, and so does this.
  if (std::string changed = firstChange(*before, *after); !changed.empty()) {
    return vendorFailure("Could not override " + raised + ": go get -t ./... changes " + changed +
                         ", which the packages import without a requirement in go.mod");
  }
  return {};
}

Status checkOverridesBundled(const OverrideRequest& request, const std::vector<VendorModule>& bundled,
                             std::vector<BundledOverride>& outcomes) {
  // outcomes[i] must belong to request.overrides[i]. Sorting the vector or removing entries
  // between the two calls would pair an outcome with another request's `carried`.
  for (size_t i = 0; i < outcomes.size(); ++i) {
    BundledOverride& b = outcomes[i];
    if (!b.kept) continue;
    // A module of the build list need not be bundled: go mod vendor copies only modules whose
    // packages are needed, so an override kept by decideOverride can still fail here.
    const bool isBundled = std::any_of(bundled.begin(), bundled.end(), [&b](const VendorModule& m) {
      return m.path == b.module;
    });
    if (isBundled) continue;
    if (!request.overrides[i].carried) return notBundled(request.packageDir, b.module);
    logf("INFO: Dropping the override of {} {}: no package of it is bundled any more", b.module, b.version);
    b.kept = false;
  }
  return {};
}

}  // namespace quarnel
