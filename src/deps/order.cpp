#include "deps/order.h"

namespace quarnel {

std::vector<BuildStep> buildOrder(const std::map<std::string, std::set<std::string>>& needs) {
  std::map<std::string, std::set<std::string>> waiting;  // module -> requirements not yet built
  for (const auto& [module, reqs] : needs) {
    for (const auto& r : reqs) {
      if (r != module && needs.count(r) != 0) waiting[module].insert(r);
    }
    waiting[module];
  }
  std::vector<BuildStep> steps;
  while (!waiting.empty()) {
    auto next = waiting.end();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->second.empty()) {
        next = it;
        break;
      }
    }
    BuildStep step;
    if (next == waiting.end()) {  // a cycle: break it at the module that waits for the fewest
      next = waiting.begin();
      for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->second.size() < next->second.size()) next = it;
      }
      step.before.assign(next->second.begin(), next->second.end());
    }
    step.module = next->first;
    waiting.erase(next);
    for (auto& [module, reqs] : waiting) reqs.erase(step.module);
    steps.push_back(std::move(step));
  }
  return steps;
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
