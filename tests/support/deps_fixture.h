// Fixture modules for the deps command: small Go modules on github.com
// that import and require each other, each with a release tag.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testnet.h"

namespace depsfixture {

/// One module: its repository name under the owner, its release tag, the
/// packages it imports from outside, whether it is a program, and the
/// require lines of its go.mod ("github.com/x/y v1.2.0").
struct ModuleSpec {
  std::string owner;
  std::string repo;
  std::string tag;  ///< "": no tag, so pack makes a snapshot and a local tar.xz
  std::vector<std::string> imports{};
  bool program = false;
  std::vector<std::string> goModRequires{};
  /// Extra bytes of Go source in the module (realistic sizes for benchmarks).
  size_t padBytes = 0;
  /// Serve the hoster's release archive of the tag (pack needs it).
  bool archive = true;
};

/// A published module, removed from the network with the fixture.
struct Module {
  ModuleSpec spec;
  std::unique_ptr<testnet::FixtureRepo> repo;
  std::string importPath() const { return "github.com/" + spec.owner + "/" + spec.repo; }
};

/// Builds, commits, tags and publishes every module on github.com.
std::vector<Module> publishModules(const std::vector<ModuleSpec>& specs);

/// A closure with everything a packager meets, under github.com/quarnel-deps:
/// a program (app) that requires a provided module in a newer version than
/// the distribution has, a missing one whose release is older than its
/// user requires, a library reached twice, two libraries that require each
/// other, a repository that does not exist (ghost) and an import path that
/// does not resolve (gitlab.com/lost/mod).
std::vector<ModuleSpec> exampleClosure();

/// What the distribution provides for exampleClosure, as a provides list.
inline constexpr const char* kExampleProvides =
    "go(github.com/quarnel-deps/provided) = 1.2.0\n"
    "go(github.com/quarnel-deps/other) = 0.1\n"
    "golang(something-else) = 3\n";

}  // namespace depsfixture
