// The pack options and the checks made before anything is fetched.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/upstream.h"
#include "platform/error.h"

namespace quarnel {

using UsagePrinter = std::function<void()>;

/// What the checks hand to the pipeline.
struct packArguments {
  std::string gopkg;  ///< the repository root's import path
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

/// Ends the run for a package name the hoster cannot give: "Cannot derive
/// package name: <reason>. See -help output for -allow_unknown_hoster".
[[noreturn]] void exitNoPackageName(const Error& err);

/// The package type named by a -type word (white space around it ignored,
/// "" meaning guess); nothing for an unknown word.
std::optional<packageType> packageTypeFromWord(std::string_view word);



}  // namespace quarnel
