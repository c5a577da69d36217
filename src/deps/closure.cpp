#include "deps/closure.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "formats/gomod.h"
#include "terminal/status_line.h"
#include "source/naming.h"
#include "source/toolchain.h"
#include "source/workspace.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/trace.h"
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
  Status err = analyseUpstream(
      u, gopath, {.root = rr, .forcePrerelease = settings.forcePrerelease, .standardPackages = settings.standardPackages},
      false);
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

// A module analysed and waiting for the hook (deps -pack packs it): its
// record and its workspace, kept until the hook has run.
struct PendingPack {
  ModuleResult m;
  upstream u;
  RemoveOnExit workspace{""};  ///< "" until the workspace is made
  std::string analysisLog;
};

// One item of the walk: a requirement name to resolve and analyse, or an
// analysed module to hand to the hook.
struct Job {
  std::string name;
  std::unique_ptr<PendingPack> pack;
};

struct Walk {
  const ProvidesIndex& provides;
  const WalkSettings& settings;
  Closure closure;
  // The requirement names to resolve, and after them the analysed modules
  // for the hook: an analysis may find more of the closure, a pack never
  // does, so analyses go first (pushLater) while few packs wait.
  WorkQueue<Job> queue;
  std::mutex mutex;  // guards closure and the counts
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
      traceEvent(name, "queued");
      queue.push(Job{name, nullptr});
    }
  }

  // A job that analysed nothing.
  void finishJob(std::unique_lock<std::mutex>&) {
    --running;
    ++finished;
    showCounts();
  }

  void work(int slot, Job& job) {
    if (pendingInterrupt() != 0) return queue.stop();
    if (job.pack) return hand(slot, *job.pack);
    walkTo(slot, job.name);
  }

  // One requirement name: resolved to its repository root, and that root
  // analysed unless another name reached it first. Interrupted, nothing new
  // starts; the jobs running end on their own (their children ended, their
  // workspaces removed).
  void walkTo(int slot, const std::string& name) {
    std::string log;
    ScopedLogSink sink(&log);
    std::unique_lock lock(mutex);
    --queued;
    ++running;
    showCounts();
    const std::string importPath = closure.requirements[name].importPath;
    lock.unlock();

    traceEvent(name, "started");
    if (settings.status) settings.status->setActivity(slot, "resolving " + importPath);
    Result<RepoRoot> rr = repoRootForImportPath(importPath);
    traceEvent(name, "resolved");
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
    analyse(*rr, log, lock);
    if (settings.status) settings.status->setActivity(slot, "");
    if (pendingInterrupt() != 0) queue.stop();
  }

  // Analyses `root` (the lock not held while it runs), records it and
  // queues its requirements, then its checkout for the hook; the workspace
  // goes when that is done. Returns with the lock held and the job
  // finished.
  void analyse(const RepoRoot& rr, std::string& log, std::unique_lock<std::mutex>& lock) {
    const std::string& root = rr.root;
    const auto start = std::chrono::steady_clock::now();
    auto pending = std::make_unique<PendingPack>();
    ModuleResult m;
    m.root = root;
    if (auto gopath = makeTempDir(); !gopath) {
      m.failure = wrap("create tmp dir", gopath.error()).message();
    } else {
      pending->workspace.path = *gopath;
      m = analyseModule(rr, *gopath, settings, pending->u, pending->analysisLog);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!m.failure.empty()) m.log = log;
    const bool analysed = m.failure.empty();
    traceEvent(root, "analysed");

    lock.lock();
    follow(m);  // the requirements just queued start now
    closure.modules[root] = m;
    ++finished;
    --running;
    if (analysed && settings.analysed && pendingInterrupt() == 0) {
      pending->m = std::move(m);
      ++queued;
      queue.pushLater(Job{"", std::move(pending)});
    }
    showCounts();
  }

  // Hands an analysed module to the hook, its workspace removed after.
  void hand(int slot, PendingPack& p) {
    {
      std::lock_guard lock(mutex);
      --queued;
      ++running;
      showCounts();
    }
    if (settings.status) settings.status->setActivity(slot, "packing " + p.m.root);
    traceEvent(p.m.root, "packing");
    settings.analysed(p.m, p.u, p.workspace.path, p.analysisLog);
    traceEvent(p.m.root, "packed");
    if (settings.status) settings.status->setActivity(slot, "");
    p.workspace.removeInBackground();
    std::lock_guard lock(mutex);
    --running;
    showCounts();
  }
};

}  // namespace

std::string requirementName(const std::string& importPath) {
  return toLowerUnicode(moduleLikePrefix(importPath));
}

Closure walkClosure(const std::string& rootModule, const ProvidesIndex& provides,
                    const WalkSettings& given) {
  StandardPackagesCache standardPackages;
  WalkSettings settings = given;
  if (settings.standardPackages == nullptr) settings.standardPackages = &standardPackages;
  Walk walk{provides, settings, {}, {}, {}, 0, 0, 0};
  walk.closure.rootModule = rootModule;
  const std::string rootName = toLowerUnicode(rootModule);
  walk.closure.requirements[rootName].importPath = rootModule;
  walk.queued = 1;
  walk.queue.push(Job{rootName, nullptr});
  // At most as many analysed checkouts wait for the hook as jobs run.
  walk.queue.setLaterBound(static_cast<size_t>(std::max(settings.jobs, 1)));
  walk.queue.run(settings.jobs, [&walk](int slot, Job& job) { walk.work(slot, job); });
  return std::move(walk.closure);
}

const ModuleResult* moduleOf(const Closure& closure, const std::string& requirement) {
  auto node = closure.requirements.find(requirement);
  if (node == closure.requirements.end() || node->second.root.empty()) return nullptr;
  auto m = closure.modules.find(node->second.root);
  return m == closure.modules.end() ? nullptr : &m->second;
}

}  // namespace quarnel
