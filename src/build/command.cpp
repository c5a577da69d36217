#include "build/command.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "build/host_rpm.h"
#include "build/options.h"
#include "build/package_build.h"
#include "build/report.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/namespaces.h"
#include "platform/worker_pool.h"
#include "spec/package_dir.h"
#include "terminal/status_line.h"

namespace quarnel {

namespace {

// The settings every build shares; the host's refusals end the run here,
// before any package is looked at.
BuildSettings settingsOrExit(const BuildOptions& o) {
  auto rpm = probeHostRpm();
  if (!rpm) fatalf("Cannot build: {}\n", rpm.error());
  BuildSettings s;
  s.rpmVersion = rpm->version;
  s.rpm.defines = autospecFallbacks(*rpm);
  s.rpm.nodeps = o.nodeps;
  s.rpm.offline = !o.network;
  s.outDir = o.outDir.empty() ? "" : absoluteCleanPath(o.outDir);
  if (o.network) {
    logLine("WARNING: -network: the builds may reach the network");
  } else if (Status err = checkOfflineNamespace(); !err.ok()) {
    fatalf("Cannot build offline: no network namespace can be made here ({}); -network builds with the network\n",
           *err);
  }
  if (std::string note = autospecNote(*rpm); !note.empty()) logLine(note);
  return s;
}

// Two directories of one name would share a results directory: the later
// one is refused.
std::vector<std::string> sharedResults(const std::vector<std::string>& dirs, const BuildSettings& s) {
  std::vector<std::string> reasons(dirs.size());
  std::map<std::string, std::string> owner;
  for (size_t i = 0; i < dirs.size(); ++i) {
    auto [at, fresh] = owner.emplace(resultsDirFor(absoluteCleanPath(dirs[i]), s.outDir), dirs[i]);
    if (!fresh) reasons[i] = terminalText(packageDirName(at->second)) + " has the same results directory";
  }
  return reasons;
}

void logResult(const BuildResult& r) {
  switch (r.outcome) {
    case BuildOutcome::built:
      logf("Built {} in {}: {}", terminalText(r.package), durationText(r.seconds), terminalText(r.resultsDir));
      break;
    case BuildOutcome::failed:
      logf("Failed to build {}: {}{}", terminalText(r.package), r.reason,
           r.log.empty() ? "" : " (log: " + terminalText(r.log) + ")");
      break;
    case BuildOutcome::refused:
      logf("Refused to build {}: {}", terminalText(r.package), r.reason);
      break;
  }
}

std::vector<BuildResult> buildAll(const std::vector<std::string>& dirs, int jobs, const BuildSettings& settings,
                                  StatusLine& status) {
  std::vector<BuildResult> results(dirs.size());
  const std::vector<std::string> refusals = sharedResults(dirs, settings);
  for (size_t i = 0; i < dirs.size(); ++i) {
    results[i].package = packageDirName(dirs[i]);
    results[i].reason = refusals[i].empty() ? "interrupted" : refusals[i];
    results[i].outcome = refusals[i].empty() ? BuildOutcome::failed : BuildOutcome::refused;
  }
  std::atomic<int> done{0}, running{0};
  const int total = static_cast<int>(dirs.size());
  auto report = [&] {
    int d = done.load(), r = running.load();
    status.setCounts(d, r, std::max(0, total - d - r));
  };
  auto build = [&](int slot, size_t i) {
    if (pendingInterrupt() != 0) return false;
    if (refusals[i].empty()) {
      ++running;
      status.setActivity(slot, "building " + terminalText(packageDirName(dirs[i])));
      report();
      results[i] = buildPackage(dirs[i], settings);
      // An interrupted build is told of by the interrupt's own line.
      if (pendingInterrupt() == 0) logResult(results[i]);
      --running;
    } else {
      logResult(results[i]);
    }
    ++done;
    report();
    return true;
  };
  forEachIndex(dirs.size(), jobs, build, [&status](int slot) { status.setActivity(slot, ""); });
  return results;
}

}  // namespace

int mainBuild(const std::vector<std::string>& args) {
  const BuildOptions o = parseBuildOptions(args);
  const BuildSettings settings = settingsOrExit(o);
  std::vector<BuildResult> results;
  {
    StatusLine status("built");
    results = buildAll(o.dirs, o.jobs, settings, status);
  }
  if (pendingInterrupt() != 0) exitInterrupted({"the build trees"});
  writeStdout(o.json ? buildJson(results) : buildTable(results));
  const bool ok = std::all_of(results.begin(), results.end(),
                              [](const BuildResult& r) { return r.outcome == BuildOutcome::built; });
  return ok ? 0 : 1;
}

}  // namespace quarnel
