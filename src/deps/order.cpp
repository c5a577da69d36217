#include "deps/order.h"

#include <algorithm>

namespace quarnel {

namespace {

// A depth-first walk that puts every module after its requirements; a
// requirement still on the walk's path closes a cycle, and the module that
// reaches back to it is the one built before it. Every cycle is broken once,
// at the edge that closes it.
struct OrderWalk {
  const std::map<std::string, std::set<std::string>>& needs;
  std::map<std::string, bool> onPath;  // present: visited; true: still on the path
  std::vector<BuildStep> steps;

  void visit(const std::string& module) {
    onPath[module] = true;
    BuildStep step{module, {}};
    for (const auto& r : needs.at(module)) {
      if (r == module || needs.count(r) == 0) continue;
      auto seen = onPath.find(r);
      if (seen == onPath.end()) {
        visit(r);
      } else if (seen->second) {
        step.before.push_back(r);
      }
    }
    onPath[module] = false;
    steps.push_back(std::move(step));
  }
};

}  // namespace

std::vector<BuildStep> buildOrder(const std::map<std::string, std::set<std::string>>& needs) {
  OrderWalk walk{needs, {}, {}};
  for (const auto& [module, reqs] : needs) {
    if (walk.onPath.count(module) == 0) walk.visit(module);
  }
  return std::move(walk.steps);
}

std::vector<std::vector<std::string>> buildGroups(const std::vector<BuildStep>& order,
                                                  const std::map<std::string, std::set<std::string>>& needs) {
  // In the order, every need comes earlier except where a cycle was broken:
  // a need not yet placed is such a place.
  std::map<std::string, size_t> groupOf;
  std::vector<std::vector<std::string>> groups;
  for (const auto& step : order) {
    size_t group = 0;
    if (auto it = needs.find(step.module); it != needs.end()) {
      for (const auto& r : it->second) {
        if (auto placed = groupOf.find(r); placed != groupOf.end()) group = std::max(group, placed->second + 1);
      }
    }
    groupOf[step.module] = group;
    if (groups.size() <= group) groups.resize(group + 1);
    groups[group].push_back(step.module);
  }
  for (auto& g : groups) std::sort(g.begin(), g.end());
  return groups;
}

std::map<std::string, std::set<std::string>> missingModules(const Closure& closure,
                                                            const ProvidesIndex& provides) {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) continue;
    if (root == closure.rootModule && findProvides(provides, root) != nullptr) continue;
    auto& reqs = out[root];
    for (const auto& name : m.requirements) {
      if (findProvides(provides, name) != nullptr) continue;
      const ModuleResult* dep = moduleOf(closure, name);
      if (dep != nullptr && dep->failure.empty() && dep->root != root) reqs.insert(dep->root);
    }
  }
  // A provided root is not packed, so nothing waits for it.
  for (auto& [root, reqs] : out) {
    for (auto it = reqs.begin(); it != reqs.end();) {
      it = out.count(*it) == 0 ? reqs.erase(it) : std::next(it);
    }
  }
  return out;
}

}  // namespace quarnel
