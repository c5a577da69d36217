// What `go list` says about the checkout.
#pragma once

#include <string>
#include <vector>

#include "pack/upstream.h"
#include "platform/error.h"

namespace quarnel {

/// The "NAME=value" entries of the twelve variables that reach `go`.
std::vector<std::string> passthroughEnv();

/// Sets u.firstMain to the first main package; warnings only, never an error.
Status findMains(upstream& u, const std::string& gopath, const std::string& repo);

/// Sets u.repoDeps; an error only when `go list std` fails.
Status findDependencies(upstream& u, const std::string& gopath, const std::string& repo);

}  // namespace quarnel
