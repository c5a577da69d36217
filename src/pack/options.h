// The pack options and the checks made before anything is fetched.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/upstream.h"
#include "vcs/vcs.h"
#include "platform/error.h"

namespace quarnel {

using UsagePrinter = std::function<void()>;

/// What the checks hand to the pipeline.
struct packArguments {
  std::string gopkg;  ///< the repository root's import path (repoRoot.root)
  RepoRoot repoRoot;  ///< the import path resolved, once for the run
  std::string gitRevision;
  bool forcePrerelease = false;
  std::string customProgPkgName;
  bool allowUnknownHoster = false;
  bool vendor = false;  ///< -vendor: bundle the dependencies
  std::vector<std::string> commands;  ///< -commands: the entries, split at commas
  packageType pkgType = packageType::guess;
  std::string fennacreSrc;
  std::string fennacreLib;
  std::string fennacreProgram;
  /// A workspace deps has analysed for this module (pack/prepared.h); "":
  /// clone and analyse as usual.
  std::string preparedWorkspace;
};

/// The pack command's first half: options, import path, names, directory
/// checks. Every failure ends the process with its fatal line.
packArguments checkPackArguments(const std::vector<std::string>& args, const UsagePrinter& usage);

/// Why `name` (relative to the current directory, links followed) cannot
/// be the new package directory, as the fatal line: "%q exists but is not
/// a directory", "Failed to read directory %q: %v", "Output directory %q
/// exists and is non-empty, aborting", "Output directory %q already
/// exists, aborting" (an empty directory), "Failed to stat %q: %v"; ""
/// when nothing is there. Asked for the guessed library name by the
/// checks, and for the name the guess settles on before anything is
/// written into the current directory.
std::string packageDirectoryProblem(const std::string& name);

/// The package type named by a -type word (white space around it ignored,
/// "" meaning guess); nothing for an unknown word.
std::optional<packageType> packageTypeFromWord(std::string_view word);



}  // namespace quarnel
