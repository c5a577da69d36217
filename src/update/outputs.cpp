#include "update/outputs.h"

#include <map>

#include <fmt/format.h>

#include "formats/archive_member.h"
#include "formats/vendor_modules.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "source/archive_names.h"

namespace quarnel {

namespace {

std::string parentOf(const std::string& absolute) {
  size_t slash = absolute.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

// The file the spec's name stands for: a spec that is a symbolic link
// stays one, the file it names is replaced.
std::string specTargetOf(const PackageSpec& spec) {
  std::string target = joinPath(spec.absoluteDir, spec.name + ".spec");
  if (auto link = statPath(spec.specPath, false); link && link->kind == EntryKind::symlink) {
    if (auto resolved = resolvedPath(spec.specPath)) target = *resolved;
  }
  return target;
}

// A written file and the target it is renamed over.
struct Staged {
  std::string temporary, target;
  bool targetExisted = false;
  std::string failure;  ///< the fatal line's start should its rename fail
};

// Renames each in order. A failed rename ends the run, after removing the
// targets this run created (a target that had a file of that name is left
// as the rename made it).
void renameAll(const std::vector<Staged>& staged, RunOutputs& made) {
  for (const Staged& s : staged) {
    if (auto err = renamePath(s.temporary, s.target); !err.ok()) failRun(made, s.failure + fmt::format("{}", *err));
    forgetOutput(made, s.temporary);
    if (!s.targetExisted) registerOutput(made, s.target, "");
  }
  made.entries.clear();  // all placed: nothing of it is to be removed now
}

// The modules an archive's modules.txt bundles (those with packages), at
// the version the licences block names them by: the replacement's when
// it has one.
std::map<std::string, std::string> bundledIn(const std::vector<VendorModule>& modules) {
  std::map<std::string, std::string> out;
  for (const auto& m : modules) {
    if (!m.packages.empty()) out[m.path] = m.replaceVersion.empty() ? m.version : m.replaceVersion;
  }
  return out;
}

constexpr size_t kMaxModulesTxtBytes = size_t{16} << 20;

}  // namespace

std::string vendoredStateProblem(const PackageSpec& spec) {
  if (!spec.vendored) return "";
  const std::string archive = joinPath(parentOf(spec.absoluteDir), vendorArchiveName(spec.name, spec.version));
  auto wanted = [](std::string_view path) { return path == "vendor/modules.txt" || path == "./vendor/modules.txt"; };
  auto member = readMemberOfArchive(archive, wanted, kMaxModulesTxtBytes);
  if (!member || !member->found) return "";
  auto modules = parseVendorModules(member->content);
  if (!modules) return "";
  const std::map<std::string, std::string> inArchive = bundledIn(*modules);
  std::map<std::string, std::string> inSpec;
  for (const auto& m : spec.bundledModules) inSpec[m.path] = m.version;
  std::string differences;
  auto add = [&differences](const std::string& text) { differences += (differences.empty() ? "" : ", ") + text; };
  for (const auto& [module, version] : inArchive) {
    auto it = inSpec.find(module);
    if (it == inSpec.end()) {
      add(module + " " + version + " in the archive, none in the spec");
    } else if (it->second != version) {
      add(module + " " + version + " in the archive, " + it->second + " in the spec");
    }
  }
  for (const auto& [module, version] : inSpec) {
    if (!inArchive.contains(module)) add(module + " " + version + " in the spec, none in the archive");
  }
  if (differences.empty()) return "";
  return "The vendor archive " + quote(archive) + " does not bundle what the spec file names (" + differences +
         "): an earlier update did not finish; run it again, with the same -override values";
}

PlacedOutputs placeOutputs(const PackageSpec& spec, const upstream& u, const std::string& specText, RunOutputs& made) {
  PlacedOutputs placed;
  const std::string& newVersion = u.version.text;
  placed.parent = parentOf(spec.absoluteDir);
  placed.tarball = joinPath(placed.parent, origTarballName(spec.name, newVersion, u.compression));
  std::vector<Staged> staged;
  // Overrides at the packaged version: the orig tarball there is upstream's
  // same source, left as it is.
  const bool tarballExisted = statPath(placed.tarball, false).ok();
  placed.keepTarball = tarballExisted && newVersion == spec.version;
  if (!placed.keepTarball) {
    auto tmp = placeArchive(made, {ArchiveKind::origTarball, u.tarPath, placed.tarball, "the new orig tarball",
                                   OnFailure::remove, true, false});
    if (!tmp) failRun(made, fmt::format("Could not write the orig tarball {}: {}", quote(placed.tarball), tmp.error()));
    staged.push_back({*tmp, placed.tarball, tarballExisted,
                      fmt::format("Could not write the orig tarball {}: ", quote(placed.tarball))});
  } else {
    removeAll(u.tarPath).ignore();
    forgetOutput(made, u.tarPath);
  }
  if (u.vendored) {
    placed.vendorArchive = joinPath(placed.parent, vendorArchiveName(spec.name, newVersion));
    const bool existed = statPath(placed.vendorArchive, false).ok();
    auto tmp = placeArchive(made, {ArchiveKind::vendorArchive, u.vendored->archivePath, placed.vendorArchive, "",
                                   OnFailure::remove, true, false});
    if (!tmp) {
      failRun(made, fmt::format("Could not write the vendor archive {}: {}", quote(placed.vendorArchive), tmp.error()));
    }
    staged.push_back({*tmp, placed.vendorArchive, existed,
                      fmt::format("Could not write the vendor archive {}: ", quote(placed.vendorArchive))});
  }
  const std::string specTarget = specTargetOf(spec);
  auto info = statPath(specTarget);
  const unsigned mode = info ? info->mode : newArchiveMode();
  const std::string specFailure = fmt::format("Could not rewrite the spec file {}: ", quote(spec.specPath));
  auto tmp = stageText(Placement{specTarget, mode}, specText);
  if (!tmp) failRun(made, specFailure + fmt::format("{}", tmp.error()));
  registerOutput(made, *tmp, "");
  staged.push_back({*tmp, specTarget, true, specFailure});
  // The last point an interrupt ends the run: the renames run through.
  exitIfInterrupted(made);
  renameAll(staged, made);
  return placed;
}

}  // namespace quarnel
