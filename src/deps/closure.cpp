#include "deps/closure.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "formats/gomod.h"
#include "terminal/status_line.h"
#include "source/naming.h"
#include "source/workspace.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/worker_pool.h"
#include "vcs/vcs.h"
#include "spec/writer.h"

namespace quarnel {

namespace {

// A go.mod larger than this is no go.mod a packager wants compared.
constexpr size_t kMaxGoModBytes = 1 << 20;

// A reason for the tree: line breaks folded to blanks, other control
// characters escaped, so that no text from outside steers the terminal.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return terminalSafe(trimSpace(text));
}

// "" when the file is missing, unreadable or too large.
std::string readGoMod(const std::string& path) {
  Result<std::string> text = readFileUpTo(path, kMaxGoModBytes);
  return text ? std::move(*text) : "";
}

std::string noPackageName(const Error& err) {
  return "cannot derive package name: " + err.message() + " (see -allow_unknown_hoster)";
}

// The analysis of one module in the workspace `gopath`, as pack's
// preparation does it up to the tarball; `u` is filled, and `analysisLog`
// gets what the analysis logged on this thread.
ModuleResult analyseModule(const RepoRoot& rr, const std::string& gopath, const WalkSettings& settings,
                           upstream& u, std::string& analysisLog) {
  const std::string& root = rr.root;
  ModuleResult m;
  m.root = root;
  if (auto host = shortHostName(root, settings.allowUnknownHoster); !host) {
    m.failure = noPackageName(host.error());
    return m;
  }
  const std::string* sink = threadLogSink();
  const size_t logStart = sink != nullptr ? sink->size() : 0;
  Status err = analyseUpstream(u, gopath, {.root = rr, .forcePrerelease = settings.forcePrerelease}, false);
  if (sink != nullptr) analysisLog = sink->substr(logStart);
  if (!err.ok()) {
    m.failure = oneLine(err->message());
    return m;
  }
  m.goModRequires = goModRequirements(readGoMod(gopath + "/src/" + root + "/go.mod"));
  const bool program = !u.firstMain.empty();
  auto packageName = nameFromGopkg(root, program ? packageType::program : packageType::library, "",
                                   settings.allowUnknownHoster);
  if (!packageName) {
    m.failure = noPackageName(packageName.error());
    return m;
  }
  m.packageName = std::move(*packageName);
  m.version = u.version.text;
  for (const auto& dep : u.repoDeps) {
    std::string name = requirementName(dep);
    m.importPathOf.emplace(name, moduleLikePrefix(dep));
  }
  for (const auto& [name, path] : m.importPathOf) m.requirements.push_back(name);
  return m;
}

struct Walk {
  const ProvidesIndex& provides;
  const WalkSettings& settings;
  Closure closure;
  WorkQueue<std::string> queue;  // the requirement names to resolve
  std::mutex mutex;              // guards closure and the counts
  int queued = 0;
  int running = 0;
  int finished = 0;

  void showCounts() {
    if (settings.status) settings.status->setCounts(finished, running, queued);
  }

  // Called with the lock held: queues what the module requires and the
  // distribution lacks, each name once.
  void follow(const ModuleResult& m) {
    for (const auto& name : m.requirements) {
      if (findProvides(provides, name) != nullptr) continue;
      if (closure.requirements.count(name) != 0) continue;
      closure.requirements[name].importPath = m.importPathOf.at(name);
      ++queued;
      queue.push(name);
    }
  }

  // A job that analysed nothing.
  void finishJob(std::unique_lock<std::mutex>&) {
    --running;
    ++finished;
    showCounts();
  }

  // One requirement name: resolved to its repository root, and that root
  // analysed unless another name reached it first. Interrupted, nothing new
  // starts; the jobs running end on their own (their children ended, their
  // workspaces removed).
  void work(int slot, const std::string& name) {
    if (pendingInterrupt() != 0) return queue.stop();
    std::string log;
    ScopedLogSink sink(&log);
    std::unique_lock lock(mutex);
    --queued;
    ++running;
    showCounts();
    const std::string importPath = closure.requirements[name].importPath;
    lock.unlock();

    if (settings.status) settings.status->setActivity(slot, "resolving " + importPath);
    Result<RepoRoot> rr = repoRootForImportPath(importPath);
    lock.lock();
    if (!rr) {
      closure.requirements[name].failure = oneLine(wrap("get repo root", rr.error()).message());
      return finishJob(lock);
    }
    closure.requirements[name].root = rr->root;
    if (closure.modules.count(rr->root) != 0) return finishJob(lock);  // reached through another name
    closure.modules[rr->root].root = rr->root;  // claimed: no other job analyses it
    lock.unlock();

    if (settings.status) settings.status->setActivity(slot, "cloning " + rr->root);
    analyse(*rr, slot, log, lock);
    if (pendingInterrupt() != 0) queue.stop();
  }

  // Analyses `root` (the lock not held while it runs), records it and
  // queues its requirements, then hands its checkout to the hook; the
  // workspace goes when that is done. Returns with the lock held and the
  // job finished.
  void analyse(const RepoRoot& rr, int slot, std::string& log, std::unique_lock<std::mutex>& lock) {
    const std::string& root = rr.root;
    const auto start = std::chrono::steady_clock::now();
    upstream u;
    std::string analysisLog;
    ModuleResult m;
    m.root = root;
    std::optional<RemoveOnExit> workspace;
    if (auto gopath = makeTempDir(); !gopath) {
      m.failure = wrap("create tmp dir", gopath.error()).message();
    } else {
      workspace.emplace(*gopath);
      m = analyseModule(rr, *gopath, settings, u, analysisLog);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!m.failure.empty()) m.log = log;
    const bool analysed = m.failure.empty();

    lock.lock();
    follow(m);  // the requirements just queued start now
    closure.modules[root] = m;
    ++finished;
    showCounts();
    lock.unlock();

    if (analysed && settings.analysed && pendingInterrupt() == 0) {
      if (settings.status) settings.status->setActivity(slot, "packing " + root);
      settings.analysed(m, u, workspace->path, analysisLog);
    }
    if (settings.status) settings.status->setActivity(slot, "");
    workspace.reset();
    lock.lock();
    --running;
    showCounts();
  }
};

}  // namespace

std::string requirementName(const std::string& importPath) {
  return toLowerUnicode(moduleLikePrefix(importPath));
}

Closure walkClosure(const std::string& rootModule, const ProvidesIndex& provides,
                    const WalkSettings& settings) {
  Walk walk{provides, settings, {}, {}, {}, 0, 0, 0};
  walk.closure.rootModule = rootModule;
  const std::string rootName = toLowerUnicode(rootModule);
  walk.closure.requirements[rootName].importPath = rootModule;
  walk.queued = 1;
  walk.queue.push(rootName);
  walk.queue.run(settings.jobs, [&walk](int slot, std::string& name) { walk.work(slot, name); });
  return std::move(walk.closure);
}

const ModuleResult* moduleOf(const Closure& closure, const std::string& requirement) {
  auto node = closure.requirements.find(requirement);
  if (node == closure.requirements.end() || node->second.root.empty()) return nullptr;
  auto m = closure.modules.find(node->second.root);
  return m == closure.modules.end() ? nullptr : &m->second;
}

}  // namespace quarnel
