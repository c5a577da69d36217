/*
 * Turns the closure of a deps run, the provides index, the build order and the pack rows into
 * terminal text and JSON. A requirement is looked up in the provides index as well as in the
 * closure, and a provider found there decides how it is marked, even if its analysis failed. The
 * tree is written by a depth-first walk that expands each module once, while the order, table and
 * JSON are flat passes over their input. Versions a go.mod asks for are compared with what is
 * provided or would be packed, to flag those that are too low.
 */
#include "deps/report.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/gomod.h"
#include "platform/format.h"
#include "spec/writer.h"

namespace quarnel {

namespace {

// The provider with the highest version (an unversioned one last).
const GoProvide& bestProvider(const std::vector<GoProvide>& providers) {
  // The list must not be empty, and the result refers into it. On equal versions the earlier
  // provider stays.
  const GoProvide* best = &providers.front();
  for (const auto& p : providers) {
    // An unversioned best gives way to whatever comes next, and an unversioned candidate never
    // replaces a versioned one: "", "1.2", "" ends at "1.2".
    if (best->version.empty() || (!p.version.empty() && compareVersions(p.version, best->version) > 0)) {
      best = &p;
    }
  }
  return *best;
}

// The minimum version the module's go.mod names for a requirement, or "".
std::string requiredVersion(const ModuleResult& m, const std::string& name) {
  for (const auto& [path, version] : m.goModRequires) {
    // `name` may be the lowered path itself or the form requirementName makes of it; the first
    // go.mod entry matching either way decides.
    if (toLowerUnicode(path) == name || requirementName(path) == name) return version;
  }
  return "";
}

// A named package is shown with its package version; the bare provide version appears only when no
// package is known. treeText passes an empty `name` for the given module, since there is no
// requiring module to compare with.
std::string providedText(const std::vector<GoProvide>& providers, const ModuleResult& requiring,
                         const std::string& name) {
  const GoProvide& p = bestProvider(providers);
  std::string text = "provided";
  if (!p.package.empty()) {
    text += " by " + p.package;
    if (!p.packageVersion.empty()) text += " " + p.packageVersion;
  } else if (!p.version.empty()) {
    text += ", version " + p.version;
  }
  std::string required = requiredVersion(requiring, name);
  // Compared only when both versions are known: provided 1.2.0 against a required 1.3.0 adds the
  // update note, 1.3.0 against 1.3.0 adds nothing.
  if (!required.empty() && !p.version.empty() && compareVersions(p.version, required) < 0) {
    text += fmt::format("; needs an update: {} requires {}", requiring.root, required);
  }
  return text;
}

std::string missingText(const ModuleResult& m) {
  if (!m.failure.empty()) return "failed: " + m.failure;
  return fmt::format("missing, would be {} {}", m.packageName, m.version);
}

// Where the version pack would give a missing module is below what the
// requiring module's go.mod asks for.
std::string tooOldText(const ModuleResult& dep, const ModuleResult& requiring, const std::string& name) {
  // A failed module has no version to judge, and its line already gives the failure.
  if (!dep.failure.empty() || dep.version.empty()) return "";
  std::string required = requiredVersion(requiring, name);
  if (required.empty() || compareVersions(dep.version, required) >= 0) return "";
  return fmt::format("; too old: {} requires {}", requiring.root, required);
}

// Writes the tree below one module: `requirements` prints a line for each requirement and calls
// `module` to descend. `path` holds just the current branch and detects cycles, while `shown`
// keeps growing and stops a second expansion of the same module.
struct TreeWriter {
  const Closure& closure;
  const ProvidesIndex& provides;
  std::string out;
  std::vector<std::string> path;  // the modules from the root down to here
  std::set<std::string> shown;

  void requirements(const ModuleResult& m, size_t depth) {
    const std::string indent(2 * depth, ' ');
    for (const auto& name : m.requirements) {
      std::string line = indent + "go(" + name + "): ";
      // A provided requirement is a leaf: it is not followed, even if the closure holds its
      // analysis.
      if (const auto* providers = findProvides(provides, name)) {
        out += line + providedText(*providers, m, name) + "\n";
        continue;
      }
      auto node = closure.requirements.find(name);
      if (node == closure.requirements.end()) {
        out += line + "not analysed\n";
        continue;
      }
      if (!node->second.failure.empty()) {
        out += line + "failed: " + node->second.failure + "\n";
        continue;
      }
      const ModuleResult* dep = moduleOf(closure, name);
      if (dep == nullptr) {
        out += line + "not analysed\n";
        continue;
      }
      // A requirement below its repository root names the module it is in.
      if (toLowerUnicode(dep->root) != name) line += "in " + dep->root + ", ";
      // This test has to come before the one on `shown`: a module on the current branch is in
      // `shown` too, and would be reported as already shown instead of as a cycle.
      if (std::find(path.begin(), path.end(), dep->root) != path.end()) {
        out += line + "cycle back to " + dep->root + ", not followed\n";
      } else if (!shown.insert(dep->root).second) {
        out += line + (dep->failure.empty() ? "missing" : "failed") + ", already shown above" +
               tooOldText(*dep, m, name) + "\n";
      } else {
        out += line + missingText(*dep) + tooOldText(*dep, m, name) + "\n";
        // The version note belongs to this requiring module, so it is worked out on repeated lines
        // too; the subtree is written just this once, and not for a failed module.
        if (dep->failure.empty()) module(*dep, depth + 1);
      }
    }
  }

  // The push and pop must stay paired, or siblings visited later would be taken for cycles.
  void module(const ModuleResult& m, size_t depth) {
    path.push_back(m.root);
    requirements(m, depth);
    path.pop_back();
  }
};

std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string groupsText(const std::vector<std::vector<std::string>>& groups) {
  std::string out = fmt::format("Build groups ({}):\n", groups.size());
  // With 12 groups the number width is 2, plus one for the dot, so "1." is padded to line up with
  // "12.".
  const size_t numberWidth = std::to_string(groups.size()).size();
  for (size_t i = 0; i < groups.size(); ++i) {
    out += "  " + padded(std::to_string(i + 1) + ".", numberWidth + 1);
    for (const auto& m : groups[i]) out += " " + m;
    out += "\n";
  }
  return out;
}

using Json = nlohmann::ordered_json;

// Every requirement name reached, with the import path it was followed by
// (the first spelling met); the given module among them.
std::map<std::string, std::string> reachedPaths(const Closure& closure) {
  // emplace keeps the first entry for a name, so the path of a requirement node wins over the
  // spellings found in the modules.
  std::map<std::string, std::string> paths;
  for (const auto& [name, node] : closure.requirements) paths.emplace(name, node.importPath);
  for (const auto& [root, m] : closure.modules) {
    for (const auto& [name, path] : m.importPathOf) paths.emplace(name, path);
  }
  return paths;
}

// Later checks override earlier ones: a module failure replaces a requirement failure, and a
// provider sets the status to "provided" while leaving the failure's reason in place. Fields
// nothing is known about stay empty strings, and `provider` stays null.
Json moduleJson(const Closure& closure, const ProvidesIndex& provides, const std::string& name,
                const std::string& path) {
  Json j;
  j["path"] = path;
  std::string root, package, version, status = "missing", reason;
  Json provider = nullptr;
  const ModuleResult* m = moduleOf(closure, name);
  if (auto node = closure.requirements.find(name); node != closure.requirements.end()) {
    root = node->second.root;
    if (!node->second.failure.empty()) status = "failed", reason = node->second.failure;
  }
  if (m != nullptr) {
    package = m->packageName;
    version = m->version;
    if (!m->failure.empty()) status = "failed", reason = m->failure;
  }
  if (const auto* providers = findProvides(provides, name)) {
    const GoProvide& p = bestProvider(*providers);
    status = "provided";
    provider = Json{{"package", p.package}, {"version", p.version}};
  }
  j["root"] = root;
  j["package"] = package;
  j["version"] = version;
  j["status"] = status;
  j["reason"] = reason;
  j["provider"] = provider;
  return j;
}

}  // namespace

std::string treeText(const Closure& closure, const ProvidesIndex& provides) {
  TreeWriter w{closure, provides, {}, {}, {}};
  auto root = closure.modules.find(closure.rootModule);
  std::string head = closure.rootModule + ": ";
  if (root == closure.modules.end()) {
    // A given module without an analysis must have a requirement entry under its lowered name;
    // `at` throws otherwise.
    const auto& node = closure.requirements.at(toLowerUnicode(closure.rootModule));
    return head + "failed: " + node.failure + "\n";
  }
  const ModuleResult& m = root->second;
  if (const auto* providers = findProvides(provides, m.root)) {
    head += providedText(*providers, m, "");
    if (!m.failure.empty()) head += "; failed: " + m.failure;
  } else {
    head += missingText(m);
  }
  w.out = head + "\n";
  w.shown.insert(m.root);
  // The given module's requirements are listed even when it is itself provided; only a failed
  // analysis leaves the head line alone.
  if (m.failure.empty()) w.module(m, 1);
  return w.out;
}

std::string orderText(const Closure& closure, const std::vector<BuildStep>& order,
                      const std::vector<std::vector<std::string>>& groups) {
  std::string out;
  std::vector<std::string> failed;
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) failed.push_back(root);
  }
  for (const auto& [name, node] : closure.requirements) {
    // Written as go(...) to tell a requirement that failed from a module whose analysis failed.
    if (!node.failure.empty()) failed.push_back("go(" + name + ")");
  }
  if (order.empty()) {
    out = failed.empty() ? "Nothing to build: the distribution provides every requirement.\n"
                         : "Nothing to build.\n";
  } else {
    out = fmt::format("Build order ({} module{}):\n", order.size(), order.size() == 1 ? "" : "s");
    size_t width = 0;
    for (const auto& step : order) width = std::max(width, step.module.size());
    const size_t numberWidth = std::to_string(order.size()).size();
    for (size_t i = 0; i < order.size(); ++i) {
      const BuildStep& step = order[i];
      // Each step must name a module of the closure, or `at` throws.
      const ModuleResult& m = closure.modules.at(step.module);
      std::string number = std::to_string(i + 1) + ".";
      out += "  " + padded(number, numberWidth + 1) + " " + padded(step.module, width) + "  " +
             m.packageName + " " + m.version + "\n";
      if (!step.before.empty()) {
        std::string list;
        for (const auto& b : step.before) list += (list.empty() ? "" : ", ") + b;
        // Two blanks, the number with its dot and one more blank make numberWidth + 4, so the note
        // starts under the module name: column 6 for 12 steps.
        out += std::string(numberWidth + 4, ' ') + "cycle broken here: built before " + list +
               ", which it requires\n";
      }
    }
    out += groupsText(groups);
  }
  if (!failed.empty()) {
    out += "Left out, their analysis failed:";
    for (const auto& f : failed) out += " " + f;
    out += "\n";
  }
  return out;
}

std::string_view packResultText(PackResult result) {
  switch (result) {
    case PackResult::packed:
      return "packed";
    case PackResult::failed:
      return "failed";
    case PackResult::notPacked:
      break;
  }
  return "not packed";
}

std::string tableText(const std::vector<PackRow>& rows) {
  std::vector<std::vector<std::string>> cells{{"MODULE", "PACKAGE", "VERSION", "RESULT"}};
  for (const auto& r : rows) {
    std::string result(packResultText(r.result));
    if (!r.reason.empty()) result += ": " + r.reason;
    // The log is named only for failures; a packed row shows just its result.
    if (r.result == PackResult::failed && !r.log.empty()) result += " (see " + r.log + ")";
    cells.push_back({r.shownAs.empty() ? r.module : r.shownAs, r.packageName.empty() ? "-" : r.packageName,
                     r.version.empty() ? "-" : r.version, std::move(result)});
  }
  return columnsText(cells);
}

std::string jsonReport(const Closure& closure, const ProvidesIndex& provides, const std::vector<BuildStep>& order,
                       const std::vector<std::vector<std::string>>& groups, const std::vector<PackRow>* packs) {
  const std::map<std::string, std::string> paths = reachedPaths(closure);
  Json doc;
  // ordered_json stores its keys in a vector, so adding a key to `doc` can invalidate this
  // reference. Each array is therefore filled before the next key is added.
  Json& modules = doc["modules"] = Json::array();
  for (const auto& [name, path] : paths) modules.push_back(moduleJson(closure, provides, name, path));
  Json& requires_ = doc["requires"] = Json::array();
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) continue;
    for (const auto& name : m.requirements) {
      // "to" uses the same spelling as "path" in the modules list, so the two can be joined; `at`
      // relies on reachedPaths covering each requirement name of an analysed module.
      requires_.push_back({{"from", root}, {"to", paths.at(name)}, {"min_version", requiredVersion(m, name)}});
    }
  }
  // One loop fills both arrays, so they are built apart from `doc` and moved in afterwards.
  Json orderJson = Json::array();
  Json broken = Json::array();
  for (const auto& step : order) {
    orderJson.push_back(step.module);
    for (const auto& b : step.before) broken.push_back({{"from", step.module}, {"to", b}});
  }
  doc["build_order"] = std::move(orderJson);
  doc["build_groups"] = groups;
  doc["cycles_broken"] = std::move(broken);
  // A null `packs` leaves the key out, while an empty list gives an empty array.
  if (packs != nullptr) {
    Json& list = doc["packs"] = Json::array();
    for (const auto& r : *packs) {
      list.push_back({{"module", r.module},
                      {"package", r.packageName},
                      {"version", r.version},
                      {"result", packResultText(r.result)},
                      {"reason", r.reason},
                      {"log", r.log}});
    }
  }
  // With the default handler, dump would throw on invalid UTF-8, such as a stray byte in a log's
  // reason.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace quarnel
