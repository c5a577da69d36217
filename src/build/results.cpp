/*
 * Collects the packages from an rpmbuild tree and places them, with the log, in a results
 * directory. startLog makes that directory and a temporary log in it, and placeLog later renames
 * the log. placePackages makes no directory itself, so it relies on startLog or makeDirs having
 * run. A directory that cannot be listed counts as empty.
 */
#include "build/results.h"

#include <algorithm>
#include <cerrno>

#include "platform/fs.h"

namespace quarnel {

namespace {

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::vector<std::string> rpmsIn(const std::string& dir) {
  std::vector<std::string> found;
  auto names = listDir(dir);
  if (!names) return found;
  for (const auto& name : *names) {
    if (name.ends_with(".rpm")) found.push_back(joinPath(dir, name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> builtPackages(const std::string& top) {
  std::vector<std::string> found = rpmsIn(top + "/SRPMS");
  std::vector<std::string> binary;
  if (auto arches = listDir(top + "/RPMS")) {
    for (const auto& arch : *arches) {
      for (auto& rpm : rpmsIn(joinPath(top + "/RPMS", arch))) binary.push_back(std::move(rpm));
    }
  }
  // Whole paths are compared, so packages stay grouped by architecture: noarch/b.rpm comes before
  // x86_64/a.rpm.
  std::sort(binary.begin(), binary.end());
  found.insert(found.end(), binary.begin(), binary.end());
  return found;
}

bool isDebugPackage(const std::string& path) {
  // Only the file name is searched, so a directory called "x-debuginfo-y" does not count.
  const std::string name = baseName(path);
  return name.find("-debuginfo-") != std::string::npos || name.find("-debugsource-") != std::string::npos;
}

Status makeDirs(const std::string& dir) {
  if (dir.empty() || dir == "/") return {};
  if (auto info = statPath(dir); info && info->kind == EntryKind::directory) return {};
  const size_t slash = dir.rfind('/');
  // Recursion ends at a relative name without "/" and just below the root: "/a/b" first makes
  // "/a", whose slash is at 0.
  if (slash != std::string::npos && slash > 0) {
    if (Status err = makeDirs(dir.substr(0, slash)); !err.ok()) return err;
  }
  Status err = makeDir(dir, 0777);
  // Another job may have made it meanwhile.
  if (!err.ok() && statPath(dir).ok()) return {};
  return err;
}

Result<std::string> startLog(const std::string& dir) {
  if (Status err = makeDirs(dir); !err.ok()) return *err;
  return makeTempFileIn(dir);
}

Result<std::string> placeLog(const std::string& tempLog, const std::string& dir) {
  const std::string target = joinPath(dir, kBuildLogName);
  // The mode is set before the rename, so the log does not appear under its final name with the
  // temporary file's mode.
  if (Status err = changeMode(tempLog, 0666 & ~fileCreationMask()); !err.ok()) return *err;
  if (Status err = renamePath(tempLog, target); !err.ok()) return *err;
  return target;
}

Result<std::vector<std::string>> placePackages(const std::vector<std::string>& files, const std::string& dir) {
  std::vector<std::string> placed;
  const unsigned mode = 0666 & ~fileCreationMask();
  for (const auto& file : files) {
    const std::string name = baseName(file);
    const std::string target = joinPath(dir, name);
    if (Status err = placeCopy(file, Placement{target, mode}); !err.ok()) {
      // All or nothing: earlier copies go again. Errors of this clean-up are dropped so that the
      // caller gets the one that stopped the placing.
      for (const auto& path : placed) removeFile(path).ignore();
      return wrap("place " + name, *err);
    }
    placed.push_back(target);
  }
  return placed;
}

}  // namespace quarnel
