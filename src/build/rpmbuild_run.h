// One package's rpmbuild tree and the rpm commands run in it: `rpmspec -P`
// and `rpmbuild -ba`, offline unless the network is allowed, in a process
// group of their own (an interrupt stops every process of the build), with
// the whole output in the build's log. Nothing from outside becomes an
// option: the spec is the tree's own copy, named after "--". Safe from
// several threads, one tree each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/process.h"

namespace quarnel {

/// A private rpmbuild tree in the temporary directory: SOURCES, SPECS,
/// BUILD, BUILDROOT, RPMS, SRPMS and tmp (rpm's scripts), the spec copied
/// into SPECS. Removed by its owner on every exit.
struct BuildTree {
  std::string top;
  std::string spec;  ///< SPECS/<name>.spec
  std::string sources() const { return top + "/SOURCES"; }
};

/// How every rpm command of a run is started.
struct RpmSettings {
  std::vector<std::string> defines;  ///< the autospec fallbacks, "--define", "<name> <body>" pairs
  bool offline = true;
  bool nodeps = false;
};

/// Makes the tree and copies `specFile` into it. Errors: makeTempDir's,
/// "copy the spec file: %w".
Result<BuildTree> makeBuildTree(const std::string& specFile, const std::string& specName);

/// `rpmspec -P` of the tree's spec: the expanded text, or the error with
/// what rpmspec printed on standard error in `*errors`.
Result<std::string> expandSpec(const BuildTree& tree, const RpmSettings& settings, std::string* errors);

/// `rpmbuild -ba` in the tree, its output (standard error merged) in `logFile`.
ProcessResult runRpmbuild(const BuildTree& tree, const RpmSettings& settings, const std::string& logFile);

/// Why a build failed, read from its log.
struct BuildFailure {
  std::string reason;                ///< "%check: <the last line before rpm's error>", or rpm's error
  std::vector<std::string> missing;  ///< the build requirements rpmbuild found missing
};

/// Reads rpmbuild's log (pure): "Failed build dependencies:" and its
/// list, "Bad exit status from <script> (%section)" with the line printed
/// before it, or the first "error: " line; "" when none is there.
BuildFailure failureOf(std::string_view log);

}  // namespace quarnel
