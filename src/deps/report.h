// The texts of a deps run: the requirement tree, the build order and the
// table of packing results. Pure functions of what the walk found.
#pragma once

#include <string>
#include <vector>

#include "deps/closure.h"
#include "deps/order.h"
#include "deps/provides.h"

namespace quarnel {

/// The tree: the given module, then one requirement a line, indented two
/// blanks a level, each marked provided, missing, already shown above,
/// cycle, or failed.
std::string treeText(const Closure& closure, const ProvidesIndex& provides);

/// The build order, numbered, with where cycles were broken, and the
/// modules left out because their analysis failed.
std::string orderText(const Closure& closure, const std::vector<BuildStep>& order);

/// One row of the final table of a -pack run.
struct PackRow {
  std::string module;
  std::string packageName;
  std::string version;
  std::string result;
};

/// The rows under a header, in columns.
std::string tableText(const std::vector<PackRow>& rows);

}  // namespace quarnel
