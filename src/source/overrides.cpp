#include "source/overrides.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/log.h"
#include "source/releases.h"
#include "source/vendoring.h"

namespace quarnel {

namespace {

const SelectedModule* findSelected(const std::vector<SelectedModule>& list, std::string_view module) {
  for (const auto& m : list) {
    if (m.path == module) return &m;
  }
  return nullptr;
}

Error notBundled(std::string_view packageDir, std::string_view module) {
  return vendorFailure("Cannot override: " + std::string(packageDir) + " does not bundle " + std::string(module));
}

}  // namespace

Result<std::vector<SelectedModule>> parseBuildList(std::string_view json) {
  std::vector<SelectedModule> out;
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
  BundledOverride b{o.module, o.version, "", false};
  if (selected == nullptr) {
    if (o.carried) return b;
    return notBundled(packageDir, o.module);
  }
  if (!selected->replacement.empty()) {
    return vendorFailure("Cannot override " + o.module + ": go.mod replaces it with " + selected->replacement);
  }
  b.upstreamVersion = selected->version;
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
  if (request.overrides.empty()) return std::nullopt;
  const std::string repoDir = gopath + "/src/" + repo;
  std::string listed;
  if (auto err = runVendorGo(vendorGoCommand({"list", "-m", "-json", "all"}, repoDir), gopath, repo, &listed)) {
    return err;
  }
  auto buildList = parseBuildList(listed);
  if (!buildList) return vendorFailure("Could not vendor the dependencies: " + buildList.error().message());
  for (const auto& o : request.overrides) {
    auto decided = decideOverride(o, findSelected(*buildList, o.module), request.packageDir);
    if (!decided) return decided.error();
    out.push_back(std::move(*decided));
  }
  for (const auto& b : out) {
    if (!b.kept) {
      logf("INFO: Dropping the override of {} {}: upstream requires {}", b.module, b.version,
           b.upstreamVersion.empty() ? "it no more" : b.upstreamVersion);
      continue;
    }
    logf("Overriding {} {} with {}", b.module, b.upstreamVersion, b.version);
    // With the main module's packages and their tests named too, go records
    // every checksum go mod vendor needs, whatever the module cache holds.
    // The module path and version have been checked: neither begins with "-".
    Command get = vendorGoCommand({"get", "-t", b.module + "@" + b.version, "./..."}, repoDir);
    if (auto err = runVendorGo(get, gopath, repo, nullptr, "Could not override " + b.module + ": ")) return err;
  }
  return std::nullopt;
}

Status checkOverridesBundled(const OverrideRequest& request, const std::vector<VendorModule>& bundled,
                             std::vector<BundledOverride>& outcomes) {
  for (size_t i = 0; i < outcomes.size(); ++i) {
    BundledOverride& b = outcomes[i];
    if (!b.kept) continue;
    const bool isBundled = std::any_of(bundled.begin(), bundled.end(), [&b](const VendorModule& m) {
      return m.path == b.module;
    });
    if (isBundled) continue;
    if (!request.overrides[i].carried) return notBundled(request.packageDir, b.module);
    logf("INFO: Dropping the override of {} {}: no package of it is bundled any more", b.module, b.version);
    b.kept = false;
  }
  return std::nullopt;
}

}  // namespace quarnel
