#include "deps/command.h"

#include <map>

#include "deps/closure.h"
#include "deps/options.h"
#include "deps/order.h"
#include "deps/pack_jobs.h"
#include "deps/report.h"
#include "deps/status_line.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "vcs/vcs.h"

namespace quarnel {

namespace {

ProvidesIndex readProvides(const std::vector<std::string>& sources) {
  ProvidesIndex index;
  size_t before = 0;  // the provides indexed before the current source
  for (const auto& source : sources) {
    if (auto err = addProvidesSource(index, source)) {
      if (isInterrupted(*err)) exitInterrupted({});
      fatalf("Could not read provides: {}\n", *err);
    }
    size_t after = 0;
    for (const auto& [path, list] : index.byImportPath) after += list.size();
    logf("Read {} go(...) provides from {}", after - before, source);
    before = after;
  }
  return index;
}

// The analysis logs of the modules that failed, in the order of their names.
void writeFailedLogs(const Closure& closure) {
  for (const auto& [root, m] : closure.modules) {
    if (m.failure.empty() || m.log.empty()) continue;
    writeStderr("Log of the analysis of " + root + ":\n" + m.log);
    if (m.log.back() != '\n') writeStderr("\n");
  }
}

bool anyFailed(const Closure& closure) {
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) return true;
  }
  for (const auto& [name, node] : closure.requirements) {
    if (!node.failure.empty()) return true;
  }
  return false;
}

std::vector<PackJob> packJobs(const Closure& closure, const std::vector<BuildStep>& order,
                              const std::map<std::string, std::set<std::string>>& needs) {
  std::map<std::string, size_t> index;
  std::vector<PackJob> jobs;
  for (const auto& step : order) {
    const ModuleResult& m = closure.modules.at(step.module);
    PackJob job{m.root, m.packageName, m.version, {}};
    for (const auto& r : needs.at(step.module)) {
      // Requirements later in the order are where a cycle was broken.
      if (auto it = index.find(r); it != index.end()) job.after.push_back(it->second);
    }
    index[step.module] = jobs.size();
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Rows for the modules that could not be packed because their analysis failed.
std::vector<PackRow> failedRows(const Closure& closure) {
  std::vector<PackRow> rows;
  for (const auto& [root, m] : closure.modules) {
    if (!m.failure.empty()) rows.push_back({root, "-", "-", "not packed: " + m.failure});
  }
  for (const auto& [name, node] : closure.requirements) {
    if (!node.failure.empty()) rows.push_back({"go(" + name + ")", "-", "-", "not packed: " + node.failure});
  }
  return rows;
}

}  // namespace

void mainDeps(const std::vector<std::string>& args) {
  DepsOptions o = parseDepsOptions(args);

  Result<RepoRoot> rr = repoRootForImportPath(o.gopkg);
  if (!rr) {
    if (isInterrupted(rr.error())) exitInterrupted({});
    fatalf("Verifying arguments: {} \u2014 did you specify a Go package import path?", rr.error().message());
  }
  if (rr->root != o.gopkg) {
    logf("Continuing with repository root {} instead of specified import path {}", quote(rr->root),
         quote(o.gopkg));
  }
  ProvidesIndex provides = readProvides(o.provides);

  Closure closure;
  {
    StatusLine status("analysed");
    closure = walkClosure(rr->root, provides, {o.jobs, o.allowUnknownHoster, o.forcePrerelease, &status});
  }
  if (pendingInterrupt() != 0) exitInterrupted({"the workspaces"});
  std::string report;
  if (o.provides.empty()) report += "No -provides source given: every requirement counts as missing.\n\n";
  report += treeText(closure, provides) + "\n";
  auto needs = missingModules(closure, provides);
  std::vector<BuildStep> order = buildOrder(needs);
  report += orderText(closure, order);
  writeStdout(report);
  writeFailedLogs(closure);

  bool ok = !anyFailed(closure);
  if (o.pack) {
    bool packed = true;
    std::vector<PackRow> rows;
    {
      StatusLine status("packed");
      rows = runPackJobs(packJobs(closure, order, needs), {o.jobs, o.allowUnknownHoster, o.forcePrerelease, &status},
                         packed);
    }
    if (pendingInterrupt() != 0) exitInterrupted({});
    for (auto& row : failedRows(closure)) rows.push_back(std::move(row));
    writeStdout("\n" + tableText(rows));
    ok = ok && packed;
  }
  exitProcess(ok ? 0 : 1);
}

}  // namespace quarnel
