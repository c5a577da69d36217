// What `go list` says about the checkout.
//
// Threads: everything here is safe from several threads at once (deps's
// workers query one checkout each); findMains' and findDependencies' log
// lines go to the calling thread's log sink. goCommand and passthroughEnv
// read the environment, which nothing changes while threads run.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "source/upstream.h"
#include "platform/error.h"
#include "platform/process.h"

namespace quarnel {

/// The "NAME=value" entries of the twelve variables that reach `go`.
std::vector<std::string> passthroughEnv();

/// A `go` command run in `dir` ("" for the current directory) with exactly
/// `env` as its environment; standard output captured, standard error
/// inherited.
Command goCommand(std::vector<std::string> args, const std::string& dir, std::vector<std::string> env);

/// How the queries of one run ask go. A plain run lists `<repo>/...` with
/// passthroughEnv(); with -vendor the queries list the module go.mod names
/// (`<module>/...`) and every go command gets vendorGoEnv(), so that a
/// module graph go loads comes from the user's own proxy and cache.
struct GoQueries {
  bool vendor = false;
};

/// Sets u.firstMain to the first main package and u.mainPackages to every
/// one; warnings only, never an error but errInterrupted. Logs a warning
/// when go.mod names a module other than `repo` (or `repo` with its
/// major-version suffix): the import path then finds none of its packages.
Status findMains(upstream& u, const std::string& gopath, const std::string& repo, GoQueries q = {});

/// Sets u.repoDeps; an error only when `go list std` fails or on an interrupt.
Status findDependencies(upstream& u, const std::string& gopath, const std::string& repo, GoQueries q = {});

/// The module path of the go.mod at the root of `dir`, "" without one (or
/// one go cannot name a module in).
std::string checkoutModulePath(const std::string& dir);


/// Every "<path> main" package of `go list` output, in its order, outside
/// vendor directories (none filtered otherwise).
std::vector<std::string> mainPackagesIn(std::string_view listOutput);

/// The package of the first "<path> main" line of `go list` output that
/// lies outside vendor, Godeps, sample and example directories; "" if none.
std::string firstMainIn(std::string_view listOutput);

/// The import paths of `go list` output (one per line) that lie outside
/// `repo`, without "C"; standard-library paths are still in it.
std::set<std::string, std::less<>> outsideImports(std::string_view listOutput, const std::string& repo);

}  // namespace quarnel
