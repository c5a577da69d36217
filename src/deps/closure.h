// The walk over a module's dependencies: each module that the distribution
// does not provide is analysed as pack would (resolve, clone, version,
// go list), its requirements in turn, until the closure of what is missing
// is known. Analyses run on worker threads, each with its own log; a hook
// may use each analysed checkout (deps -pack packs it) before it goes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "distribution/provides.h"
#include "source/upstream.h"

namespace quarnel {

struct StandardPackagesCache;

class StatusLine;

/// One analysed module.
struct ModuleResult {
  std::string root;         ///< the repository root's import path
  std::string packageName;  ///< the package directory pack would make
  std::string version;      ///< the version pack would give it (its first line)
  std::vector<std::string> requirements;  ///< go(...) names, inside the parentheses, sorted
  std::map<std::string, std::string> importPathOf;  ///< requirement name -> import path followed
  std::map<std::string, std::string, std::less<>> goModRequires;  ///< module path -> minimum version
  std::string failure;  ///< one line; not empty when the analysis failed
  std::string log;      ///< the analysis's log, kept when it failed
  double seconds = 0;   ///< how long the analysis took
};

/// A requirement that the distribution does not provide: where it led.
struct RequirementNode {
  std::string importPath;  ///< as followed
  std::string root;        ///< the module it resolved to; "" when resolving failed
  std::string failure;     ///< why resolving failed
};

/// Everything the walk found.
struct Closure {
  std::string rootModule;  ///< the given module's repository root
  std::map<std::string, RequirementNode> requirements;  ///< by requirement name
  std::map<std::string, ModuleResult> modules;          ///< by repository root
};

/// Called on a job's thread for each module analysed without failure,
/// once its requirements are queued for the other jobs and while its
/// workspace `gopath` (and so the checkout) still exists; the analyses
/// queued then go first, while fewer than `jobs` modules wait for it: `u` is the
/// record the analysis filled, `analysisLog` its log from the line
/// "Downloading ..." on. Called from several threads at once.
using AnalysedHook = std::function<void(const ModuleResult& m, const upstream& u, const std::string& gopath,
                                        const std::string& analysisLog)>;

struct WalkSettings {
  /// Jobs at once; at most twice this many workspaces (the jobs', and as
  /// many analysed ones waiting for the hook).
  int jobs = 1;
  bool allowUnknownHoster = false;
  bool forcePrerelease = false;
  StatusLine* status = nullptr;  ///< may be nullptr
  AnalysedHook analysed;         ///< may be empty
  /// The walk's one `go list std`, shared by its analyses; walkClosure
  /// makes one when nullptr.
  StandardPackagesCache* standardPackages = nullptr;
};

/// The requirement name of an import path: the go(...) name pack writes.
std::string requirementName(const std::string& importPath);

/// Walks from `rootModule` (already resolved to its repository root).
/// Failures of single modules are recorded, never fatal.
Closure walkClosure(const std::string& rootModule, const ProvidesIndex& provides,
                    const WalkSettings& settings);

/// The module a not-provided requirement led to, or nullptr (resolving failed).
const ModuleResult* moduleOf(const Closure& closure, const std::string& requirement);

}  // namespace quarnel
