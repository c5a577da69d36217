#include "build/package_build.h"

#include <chrono>

#include "build/expanded_spec.h"
#include "build/host_rpm.h"
#include "build/package_check.h"
#include "build/results.h"
#include "build/sources.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "spec/package_dir.h"

namespace quarnel {

namespace {

std::string parentOf(const std::string& absolute) {
  size_t slash = absolute.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// How much of a failed build's log is read for its reason.
constexpr size_t kMaxLogRead = size_t(256) << 20;

// The tree goes on every way out of a build.
struct TreeRemoval {
  std::string top;
  ~TreeRemoval() {
    if (!top.empty()) removeAll(top).ignore();
  }
};

// The first "error: " line rpm printed, else its last line.
std::string rpmErrorLine(const std::string& output) {
  std::string last;
  for (std::string_view line : specLines(output)) {
    if (line.starts_with("error: ")) return terminalSafe(line.substr(7));
    if (!trimSpace(line).empty()) last = terminalSafe(trimSpace(line));
  }
  return last;
}

// The log of a build that failed, its reason read from it. The log file
// stays for the caller to place.
void failed(BuildResult& r, const std::string& log, const Error& err, const std::string& specFile,
            const BuildSettings& settings) {
  if (isInterrupted(err)) {
    r.reason = "interrupted";
    return;
  }
  auto logText = readFileUpTo(log, kMaxLogRead);
  BuildFailure f = failureOf(logText ? *logText : "");
  if (!f.missing.empty()) {
    std::string lines;
    for (const auto& m : f.missing) lines += "\n    " + terminalSafe(m);
    logf("Failed build dependencies of {}:{}\nInstall them with: dnf builddep {}", terminalText(r.package), lines,
         terminalSafe(specFile));
    r.reason = f.reason + " (dnf builddep " + terminalSafe(specFile) + ")";
  } else if (std::string refusal = unknownTagRefusal(logText ? *logText : "", settings.rpmVersion);
             !refusal.empty()) {
    r.reason = refusal;
  } else {
    r.reason = f.reason.empty() ? "rpmbuild: " + terminalSafe(err.message()) : f.reason;
  }
}

// rpmbuild's run in a tree made and staged, the check and the results
// placed; a failure places the log alone.
void buildInTree(BuildResult& r, const BuildTree& tree, const ExpandedSpec& spec, const std::string& specFile,
                 const BuildSettings& settings) {
  auto log = startLog(r.resultsDir);
  if (!log) {
    r.reason = "could not start the log: " + terminalSafe(log.error().message());
    return;
  }
  logf("Building {}: rpmbuild -ba {}{}", terminalText(r.package), terminalSafe(specFile),
       settings.rpm.offline ? ", offline" : "");
  ProcessResult built = runRpmbuild(tree, settings.rpm, *log);
  if (!built.error.ok()) {
    failed(r, *log, *built.error, specFile, settings);
  } else {
    const std::vector<std::string> packages = builtPackages(tree.top);
    auto contents = readPackageContents(packages);
    r.reason = contents ? contentsMismatch(spec, *contents) : terminalSafe(contents.error().message());
    if (pendingInterrupt() != 0) r.reason = "interrupted";
    if (r.reason.empty()) {
      auto placed = placePackages(packages, r.resultsDir);
      if (placed) {
        r.packages = std::move(*placed);
        r.outcome = BuildOutcome::built;
      } else {
        r.reason = "could not place the packages: " + terminalSafe(placed.error().message());
      }
    }
  }
  auto placedLog = placeLog(*log, r.resultsDir);
  if (placedLog) {
    r.log = *placedLog;
  } else {
    removeFile(*log).ignore();
    if (r.outcome == BuildOutcome::built) r.outcome = BuildOutcome::failed;
    r.reason += (r.reason.empty() ? "" : "; ") + std::string("the log could not be placed: ") +
                terminalSafe(placedLog.error().message());
  }
}

}  // namespace

std::string resultsDirFor(const std::string& absoluteDir, const std::string& outDir) {
  const std::string base = outDir.empty() ? joinPath(parentOf(absoluteDir), "results") : outDir;
  return joinPath(base, baseName(absoluteDir));
}

BuildResult buildPackage(const std::string& dir, const BuildSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  BuildResult r;
  r.package = packageDirName(dir);
  const std::string absolute = absoluteCleanPath(dir);
  const std::string name = baseName(absolute);
  const std::string specFile = joinPath(absolute, name + ".spec");
  r.resultsDir = resultsDirFor(absolute, settings.outDir);
  auto finish = [&](BuildOutcome outcome, std::string reason) {
    if (!reason.empty()) {
      r.outcome = outcome;
      r.reason = std::move(reason);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  };
  if (auto info = statPath(specFile); !info || info->kind != EntryKind::regular) {
    return finish(BuildOutcome::refused, "no spec file " + terminalSafe(name + ".spec") + " in the directory");
  }
  auto tree = makeBuildTree(specFile, name + ".spec");
  if (!tree) return finish(BuildOutcome::failed, "could not make the build tree: " + terminalSafe(tree.error().message()));
  TreeRemoval removal{tree->top};

  std::string rpmErrors;
  auto expanded = expandSpec(*tree, settings.rpm, &rpmErrors);
  if (!expanded) {
    if (isInterrupted(expanded.error())) return finish(BuildOutcome::failed, "interrupted");
    if (std::string refusal = unknownTagRefusal(rpmErrors, settings.rpmVersion); !refusal.empty()) {
      return finish(BuildOutcome::refused, refusal);
    }
    return finish(BuildOutcome::refused, "rpmspec -P: " + rpmErrorLine(rpmErrors));
  }
  const ExpandedSpec spec = readExpandedSpec(*expanded);
  auto found = findSources(spec, absolute);
  if (!found) return finish(BuildOutcome::refused, terminalSafe(found.error().message()));
  if (Status err = stageSources(*found, tree->sources()); !err.ok()) {
    return finish(BuildOutcome::failed, terminalSafe(err->message()));
  }
  buildInTree(r, *tree, spec, specFile, settings);
  return finish(r.outcome, "");
}

}  // namespace quarnel
