// An order the missing modules can be built in: every module after the
// modules it needs; where they require each other in a cycle, the order
// breaks it at one place and says where. And the same as groups: modules
// that can be built side by side once the earlier groups are built.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "deps/closure.h"
#include "distribution/provides.h"

namespace quarnel {

struct BuildStep {
  std::string module;
  /// The requirements this module comes before: the place a cycle was broken.
  std::vector<std::string> before;
};

/// Orders `needs` (module -> the modules of the set it needs) depth first,
/// modules and requirements taken by name: each module after what it needs,
/// except where a requirement closes a cycle back to a module still being
/// ordered; that requirement is named in the step's `before`. Each cycle
/// is broken at one such place.
std::vector<BuildStep> buildOrder(const std::map<std::string, std::set<std::string>>& needs);

/// The order as groups: a module is in the group after the last group
/// holding one of its needs, ignoring the needs where `order` broke a
/// cycle; so every module of a group needs only modules of earlier groups.
/// Each group sorted by module path; empty for an empty order.
std::vector<std::vector<std::string>> buildGroups(const std::vector<BuildStep>& order,
                                                  const std::map<std::string, std::set<std::string>>& needs);

/// The modules a deps run would pack, with what each needs among them:
/// every analysed module but a provided root; modules that failed are left out.
std::map<std::string, std::set<std::string>> missingModules(const Closure& closure,
                                                            const ProvidesIndex& provides);

}  // namespace quarnel
