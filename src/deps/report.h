// The texts of a deps run: the requirement tree, the build order and its
// groups, the table of packing results, and all of it as one JSON
// document. Pure functions of what the walk found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deps/closure.h"
#include "deps/order.h"
#include "distribution/provides.h"

namespace quarnel {

/// The tree: the given module, then one requirement a line, indented two
/// blanks a level, each marked provided, missing, already shown above,
/// cycle, or failed.
std::string treeText(const Closure& closure, const ProvidesIndex& provides);

/// The build order, numbered, with where cycles were broken; the build
/// groups (buildGroups), one numbered line each; and the modules left out
/// because their analysis failed.
std::string orderText(const Closure& closure, const std::vector<BuildStep>& order,
                      const std::vector<std::vector<std::string>>& groups);

/// What became of one module in a -pack run.
enum class PackResult { packed, failed, notPacked };

/// The result as the table and the JSON report spell it: "packed",
/// "failed", "not packed".
std::string_view packResultText(PackResult result);

/// One row of the final table of a -pack run.
struct PackRow {
  std::string module;       ///< the module path (for an unresolved requirement, its import path)
  std::string packageName;  ///< "" when not known (the table shows "-")
  std::string version;      ///< "" when not known (the table shows "-")
  PackResult result = PackResult::notPacked;
  std::string reason;       ///< one line; "" when packed
  std::string log;          ///< the log file of the run, "" when none was written
  std::string shownAs;      ///< what the table names instead of `module`; "" for `module`
};

/// The rows under a header, in columns; a failure reads
/// "failed: <reason> (see <log>)", a module left out "not packed: <reason>".
std::string tableText(const std::vector<PackRow>& rows);

/// The whole result as one JSON document (keys in this order): "modules"
/// (every module reached, by path: path, root, package, version, status
/// provided/missing/failed, reason, provider {package, version} or null),
/// "requires" (from, to, min_version), "build_order", "build_groups",
/// "cycles_broken" (from, to: the requirement the order did not wait for),
/// and with `packs` given, "packs" (module, package, version, result,
/// reason, log). Ends with a line feed. Always valid JSON: text from
/// outside is escaped, invalid UTF-8 replaced.
std::string jsonReport(const Closure& closure, const ProvidesIndex& provides, const std::vector<BuildStep>& order,
                       const std::vector<std::vector<std::string>>& groups, const std::vector<PackRow>* packs);

}  // namespace quarnel
