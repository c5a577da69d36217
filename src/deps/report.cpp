#include "deps/report.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "deps/gomod.h"
#include "platform/format.h"
#include "spec.h"

namespace quarnel {

namespace {

// The provider with the highest version (an unversioned one last).
const GoProvide& bestProvider(const std::vector<GoProvide>& providers) {
  const GoProvide* best = &providers.front();
  for (const auto& p : providers) {
    if (best->version.empty() || (!p.version.empty() && compareVersions(p.version, best->version) > 0)) {
      best = &p;
    }
  }
  return *best;
}

// The minimum version the module's go.mod names for a requirement, or "".
std::string requiredVersion(const ModuleResult& m, const std::string& name) {
  for (const auto& [path, version] : m.goModRequires) {
    if (toLowerUnicode(path) == name || requirementName(path) == name) return version;
  }
  return "";
}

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
  if (!dep.failure.empty() || dep.version.empty()) return "";
  std::string required = requiredVersion(requiring, name);
  if (required.empty() || compareVersions(dep.version, required) >= 0) return "";
  return fmt::format("; too old: {} requires {}", requiring.root, required);
}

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
      if (std::find(path.begin(), path.end(), dep->root) != path.end()) {
        out += line + "cycle back to " + dep->root + ", not followed\n";
      } else if (!shown.insert(dep->root).second) {
        out += line + (dep->failure.empty() ? "missing" : "failed") + ", already shown above" +
               tooOldText(*dep, m, name) + "\n";
      } else {
        out += line + missingText(*dep) + tooOldText(*dep, m, name) + "\n";
        if (dep->failure.empty()) module(*dep, depth + 1);
      }
    }
  }

  void module(const ModuleResult& m, size_t depth) {
    path.push_back(m.root);
    requirements(m, depth);
    path.pop_back();
  }
};

std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string treeText(const Closure& closure, const ProvidesIndex& provides) {
  TreeWriter w{closure, provides, {}, {}, {}};
  auto root = closure.modules.find(closure.rootModule);
  std::string head = closure.rootModule + ": ";
  if (root == closure.modules.end()) {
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
  if (m.failure.empty()) w.module(m, 1);
  return w.out;
}

std::string orderText(const Closure& closure, const std::vector<BuildStep>& order) {
  std::string out;
  std::vector<std::string> failed;
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) failed.push_back(root);
  }
  for (const auto& [name, node] : closure.requirements) {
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
      const ModuleResult& m = closure.modules.at(step.module);
      std::string number = std::to_string(i + 1) + ".";
      out += "  " + padded(number, numberWidth + 1) + " " + padded(step.module, width) + "  " +
             m.packageName + " " + m.version + "\n";
      if (!step.before.empty()) {
        std::string list;
        for (const auto& b : step.before) list += (list.empty() ? "" : ", ") + b;
        out += std::string(numberWidth + 4, ' ') + "cycle broken here: built before " + list +
               ", which it requires\n";
      }
    }
  }
  if (!failed.empty()) {
    out += "Left out, their analysis failed:";
    for (const auto& f : failed) out += " " + f;
    out += "\n";
  }
  return out;
}

std::string tableText(const std::vector<PackRow>& rows) {
  std::vector<PackRow> all{{"MODULE", "PACKAGE", "VERSION", "RESULT"}};
  all.insert(all.end(), rows.begin(), rows.end());
  size_t w1 = 0, w2 = 0, w3 = 0;
  for (const auto& r : all) {
    w1 = std::max(w1, r.module.size());
    w2 = std::max(w2, r.packageName.size());
    w3 = std::max(w3, r.version.size());
  }
  std::string out;
  for (const auto& r : all) {
    out += padded(r.module, w1) + "  " + padded(r.packageName, w2) + "  " + padded(r.version, w3) + "  " +
           r.result + "\n";
  }
  return out;
}

}  // namespace quarnel
