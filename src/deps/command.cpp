/*
 * Runs the deps command from arguments to exit status. The given import path is resolved to its
 * repository root and the provides sources are read first, because the walk needs both.
 * walkClosure then fills a Closure from worker threads and, with -pack, calls a hook on those
 * threads that packs each analysed module and leaves its row in a shared PackState. Once the walk
 * has returned, the rest runs on one thread: the missing modules are ordered and grouped, the pack
 * rows are sorted into that order, and the result is printed as JSON or text.
 */
#include "deps/command.h"

#include <map>
#include <optional>

#include "cli/fatal.h"
#include "deps/closure.h"
#include "deps/options.h"
#include "deps/order.h"
#include "deps/pack_jobs.h"
#include "deps/report.h"
#include "terminal/status_line.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "vcs/vcs.h"

namespace quarnel {

namespace {

ProvidesIndex readProvides(const std::vector<std::string>& sources) {
  ProvidesIndex index;
  if (auto err = addProvidesSources(index, sources); !err.ok()) exitProvidesUnreadable(*err);
  return index;
}

// The analysis logs of the modules that failed, in the order of their names.
void writeFailedLogs(const Closure& closure) {
  for (const auto& [root, m] : closure.modules) {
    // A requirement whose repository root could not be resolved has no module entry, so its reason
    // shows up in the report but no log is printed here.
    if (m.failure.empty() || m.log.empty()) continue;
    writeStderr("Log of the analysis of " + root + ":\n" + m.log);
    if (m.log.back() != '\n') writeStderr("\n");
  }
}

// Failures live in two places: on a module when its analysis failed, and on a requirement when it
// never resolved to a module. Both maps must be searched, since the second kind leaves nothing in
// the first.
bool anyFailed(const Closure& closure) {
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) return true;
  }
  for (const auto& [name, node] : closure.requirements) {
    if (!node.failure.empty()) return true;
  }
  return false;
}

// Rows for the modules that could not be packed because their analysis failed.
std::vector<PackRow> failedRows(const Closure& closure) {
  std::vector<PackRow> rows;
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) rows.push_back({root, "", "", PackResult::notPacked, m.failure, "", ""});
  }
  for (const auto& [name, node] : closure.requirements) {
    if (!node.failure.empty()) {
      // No repository root is known here, so the import path stands in the module column and the
      // go(...) name tells which requirement it was.
      rows.push_back({node.importPath, "", "", PackResult::notPacked, node.failure, "", "go(" + name + ")"});
    }
  }
  return rows;
}

// The rows of the packed modules in the build order, then those left out.
std::vector<PackRow> packRows(const Closure& closure, const std::vector<BuildStep>& order, PackState& packs,
                              bool& allPacked) {
  std::vector<PackRow> rows;
  allPacked = true;
  for (const auto& step : order) {
    auto it = packs.rows.find(step.module);
    if (it == packs.rows.end()) continue;
    // A module left out because another one took its package name counts as not packed too, so it
    // also turns the exit status to 1.
    allPacked = allPacked && it->second.result == PackResult::packed;
    // The row is moved out of the pack state, so the rows can be collected only once.
    rows.push_back(std::move(it->second));
  }
  for (auto& row : failedRows(closure)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

int mainDeps(const std::vector<std::string>& args) {
  DepsOptions o = parseDepsOptions(args);

  const RepoRoot rr = resolveImportPathOrExit(o.gopkg);
  ProvidesIndex provides = readProvides(o.provides);

  // Each module is packed as soon as it is analysed, from its checkout.
  PackState packs{{o.allowUnknownHoster, o.forcePrerelease}, {}, {}, {}, 0};
  // Left empty without -pack; the walk tests for that and then drops each workspace right after
  // its analysis.
  AnalysedHook packIt;
  if (o.pack) {
    packIt = [&](const ModuleResult& m, const upstream& u, const std::string& gopath, const std::string& log) {
      // Only the root needs this test: it is queued unconditionally, while other modules are
      // reached through names already found missing. missingModules leaves out a provided root by
      // the same lookup, so rows and build order agree.
      if (m.root == rr.root && findProvides(provides, m.root) != nullptr) return;  // provided: not packed
      packAnalysed(packs, m, u, gopath, log);
    };
  }
  Closure closure;
  {
    // JSON on standard output has no progress line before it.
    std::optional<StatusLine> status;
    if (!o.json) status.emplace("analysed");
    // The settings are filled by position and must follow the field order of WalkSettings.
    closure = walkClosure(rr.root, provides,
                          {o.jobs, o.allowUnknownHoster, o.forcePrerelease, status ? &*status : nullptr, packIt});
  }
  // An interrupted walk stops its queue early and leaves the closure incomplete, so this comes
  // before anything is derived from it or printed.
  if (pendingInterrupt() != 0) exitInterrupted({"the workspaces"});

  // If A needs B and B needs C, the order is C, B, A and the groups are {C}, {B}, {A}.
  auto needs = missingModules(closure, provides);
  std::vector<BuildStep> order = buildOrder(needs);
  auto groups = buildGroups(order, needs);
  bool allPacked = true;
  std::vector<PackRow> rows;
  if (o.pack) rows = packRows(closure, order, packs, allPacked);

  if (o.json) {
    // Sent through the log, not put into the report as below, so that the JSON document stays
    // parsable.
    if (o.provides.empty()) logLine("No -provides source given: every requirement counts as missing.");
    writeStdout(jsonReport(closure, provides, order, groups, o.pack ? &rows : nullptr));
    writeFailedLogs(closure);
  } else {
    std::string report;
    if (o.provides.empty()) report += "No -provides source given: every requirement counts as missing.\n\n";
    report += treeText(closure, provides) + "\n";
    report += orderText(closure, order, groups);
    writeStdout(report);
    writeFailedLogs(closure);
    if (o.pack) writeStdout("\n" + tableText(rows));
  }
  // Modules whose analysis failed are not in the build order, so allPacked misses them and
  // anyFailed has to be asked as well. Without -pack, allPacked stays true.
  bool ok = !anyFailed(closure) && allPacked;
  return ok ? 0 : 1;
}

}  // namespace quarnel
