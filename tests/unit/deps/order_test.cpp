// The build order with its cycle breaks, and the build groups.
#include "deps/order.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Puts the steps on one line to compare them at a glance. "b(before a) a " means that b is built
// first although it requires a, so that requirement is the one broken.
std::string orderString(const std::vector<BuildStep>& steps) {
  std::string out;
  for (const auto& s : steps) {
    out += s.module;
    if (!s.before.empty()) {
      out += "(before";
      for (const auto& b : s.before) out += " " + b;
      out += ")";
    }
    out += " ";
  }
  return out;
}

TEST(BuildOrder, RequirementsFirstAndOneBreakPerCycle) {
  using Needs = std::map<std::string, std::set<std::string>>;
  struct Case {
    std::string name;
    Needs needs;
    std::string order;
  };
  // In the case with two cycles, a needs b and c, b needs c, and c needs a. Building c before a
  // opens both cycles at once, so b, a and d follow without another break. Names that are not keys
  // of the map, and a module's requirement on itself, count neither as requirements nor as cycles.
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"chain", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, "c b a "},
      {"diamond", {{"top", {"l", "r"}}, {"l", {"z"}}, {"r", {"z"}}, {"z", {}}}, "z l r top "},
      {"requirements before their users, whatever the names", {{"a", {"z"}}, {"z", {"m"}}, {"m", {}}},
       "m z a "},
      {"outside requirements and itself are ignored", {{"a", {"a", "elsewhere"}}}, "a "},
      {"two-cycle", {{"a", {"b"}}, {"b", {"a"}}, {"app", {"a", "b"}}}, "b(before a) a app "},
      {"two cycles through one module, one break",
       {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}},
       "c(before a) b a d "},
      {"two separate cycles, two breaks", {{"a", {"b"}}, {"b", {"a"}}, {"x", {"y"}}, {"y", {"x"}}},
       "b(before a) a y(before x) x "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orderString(buildOrder(c.needs)), c.order);
  }
}

// A colon closes each group, so "z : l r : top : " is three groups with l and r in the second.
std::string groupsString(const std::vector<std::vector<std::string>>& groups) {
  std::string out;
  for (const auto& g : groups) {
    for (const auto& m : g) out += m + " ";
    out += ": ";
  }
  return out;
}

TEST(BuildGroups, EachAfterTheGroupsOfItsNeeds) {
  using Needs = std::map<std::string, std::set<std::string>>;
  struct Case {
    std::string name;
    Needs needs;
    std::string groups;
  };
  // A module lands one group after the latest of its needs. In the long and short branch case c
  // and x need nothing and share the first group, b follows c, and a waits for both b and x.
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"chain", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, "c : b : a : "},
      {"diamond, each group sorted", {{"top", {"r", "l"}}, {"r", {"z"}}, {"l", {"z"}}, {"z", {}}},
       "z : l r : top : "},
      {"a long and a short branch: the short one waits for nothing more", {{"a", {"b", "x"}}, {"b", {"c"}}, {"c", {}}, {"x", {}}},
       "c x : b : a : "},
      {"independent modules in one group", {{"p", {}}, {"q", {}}, {"r", {}}}, "p q r : "},
      {"outside requirements and itself are ignored", {{"a", {"a", "elsewhere"}}}, "a : "},
      {"two-cycle: broken where the order breaks it", {{"a", {"b"}}, {"b", {"a"}}, {"app", {"a", "b"}}},
       "b : a : app : "},
      {"three-cycle", {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}}, "c : b : a : d : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The groups need the order as well as the needs: in a two-cycle b and a would wait for each
    // other, and only the order tells that b goes first.
    EXPECT_EQ(groupsString(buildGroups(buildOrder(c.needs), c.needs)), c.groups);
  }
}

}  // namespace
}  // namespace quarnel
