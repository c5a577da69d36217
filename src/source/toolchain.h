// What `go list` says about the checkout.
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

/// Sets u.firstMain to the first main package; warnings only, never an error
/// but errInterrupted.
Status findMains(upstream& u, const std::string& gopath, const std::string& repo);

/// Sets u.repoDeps; an error only when `go list std` fails or on an interrupt.
Status findDependencies(upstream& u, const std::string& gopath, const std::string& repo);

/// The package of the first "<path> main" line of `go list` output that
/// lies outside vendor, Godeps, sample and example directories; "" if none.
std::string firstMainIn(std::string_view listOutput);

/// The import paths of `go list` output (one per line) that lie outside
/// `repo`, without "C"; standard-library paths are still in it.
std::set<std::string, std::less<>> outsideImports(std::string_view listOutput, const std::string& repo);

}  // namespace quarnel
