/*
 * Finds a file for each Source and Patch of a spec and copies it into the build's SOURCES
 * directory. sourceCandidates lists the possible paths, findSources takes the first that is a
 * regular file, and stageSources copies the finds. FoundSource carries the spec's name beside the
 * real path, so a file found as "tool_1.0.orig.tar.gz" can be staged as "tool-1.0.tar.gz".
 */
#include "build/sources.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/fs.h"
#include "source/archive_names.h"

namespace quarnel {

namespace {

// "/src/tool" gives "/src" and "/tool" gives "/". The path must not end in "/", or the result is
// the directory itself.
std::string parentOf(const std::string& absolute) {
  size_t slash = absolute.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

bool isFile(const std::string& path) {
  auto info = statPath(path);
  return info && info->kind == EntryKind::regular;
}

}  // namespace

std::vector<std::string> sourceCandidates(const SpecSource& source, const ExpandedSpec& spec,
                                          const std::string& packageDir) {
  const std::string parent = parentOf(packageDir);
  std::vector<std::string> places = {joinPath(packageDir, source.fileName), joinPath(parent, source.fileName)};
  // An orig name needs both name and version. These places come last, so a file with the spec's
  // own name wins, and gz wins over xz.
  if (isSource0(source.tag) && !spec.name.empty() && !spec.version.empty()) {
    for (TarballCompression c : {TarballCompression::gz, TarballCompression::xz}) {
      places.push_back(joinPath(parent, origTarballName(spec.name, spec.version, c)));
    }
  }
  return places;
}

Result<std::vector<FoundSource>> findSources(const ExpandedSpec& spec, const std::string& packageDir) {
  std::vector<FoundSource> found;
  for (const auto& source : spec.sources) {
    // Joined to a directory, these would name a directory instead of a file in it.
    if (source.fileName.empty() || source.fileName == "." || source.fileName == "..") {
      return makeError(source.tag + " " + quote(source.value) + " names no file rpm can look for");
    }
    const std::vector<std::string> places = sourceCandidates(source, spec, packageDir);
    auto at = std::find_if(places.begin(), places.end(), isFile);
    if (at != places.end()) {
      found.push_back(FoundSource{source.fileName, *at});
      continue;
    }
    std::vector<std::string> names;
    for (const auto& place : places) {
      std::string name = quote(place.substr(place.rfind('/') + 1));
      // The first two places differ only in directory, so without this check the message would
      // name the same file twice.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return makeError(fmt::format("{} {} is missing: looked for {} in the package directory and beside it",
                                 source.tag, quote(source.fileName), joinedWithAnd(names)));
  }
  return found;
}

Status stageSources(const std::vector<FoundSource>& found, const std::string& sourcesDir) {
  // Entries are copied in spec order, so of two with one name the first is staged and the later
  // one skipped.
  for (const auto& f : found) {
    const std::string target = joinPath(sourcesDir, f.fileName);
    // Two Sources of one name are one file to rpmbuild.
    if (statPath(target, false)) continue;
    if (Status err = copyFile(f.path, target); !err.ok()) return wrap("stage " + f.fileName, *err);
  }
  return {};
}

}  // namespace quarnel
