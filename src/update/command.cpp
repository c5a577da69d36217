#include "update/command.h"

#include <algorithm>
#include <functional>

#include "cli/common_flags.h"
#include "cli/fatal.h"
#include "distribution/provides.h"
#include "metadata/lookup.h"
#include "source/archive_names.h"
#include "source/naming.h"
#include "spec/license_line.h"
#include "spec/spec_file.h"
#include "source/vendoring.h"
#include "source/workspace.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "spec/writer.h"
#include "spec/release_check.h"
#include "spec/package_dir.h"
#include "source/releases.h"
#include "spec/rewrite.h"
#include "update/many.h"
#include "update/options.h"
#include "update/override.h"

namespace quarnel {

namespace {

std::string parentOf(const std::string& absolute) {
  size_t slash = absolute.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

std::string typeWord(packageType t) {
  switch (t) {
    case packageType::library: return "library";
    case packageType::program: return "program";
    case packageType::libraryProgram: return "library+program";
    case packageType::programLibrary: return "program+library";
    case packageType::guess: break;
  }
  return "guess";
}

// The summary's note on the package type, "" when pack would choose as the
// spec file did.
std::string typeNote(packageType specType, const std::string& firstMain) {
  const bool hasProgram = specType != packageType::library;
  if (firstMain.empty() == !hasProgram) return "";
  if (firstMain.empty()) return "the spec packs a " + typeWord(specType) + ", and upstream now has no program package";
  return "the spec packs a library, and upstream now has a program package " + quote(firstMain);
}

struct Decision {
  std::string revision;
  bool forcePrerelease = false;
};

// What to check out: the given revision, the default branch's head, or
// what outdated finds (nothing when the package is up to date). The error
// is the reason the entry gives in its "Cannot update" line.
Result<std::optional<Decision>> decideTarget(const UpdateOptions& o, const PackageSpec& spec, const RepoRoot& rr) {
  if (!o.gitRevision.empty()) return std::optional<Decision>(Decision{o.gitRevision, o.forcePrerelease});
  if (!o.overrides.empty() && !o.forcePrerelease) {
    // Only the vendoring changes: the packaged revision again.
    auto revision = packagedRevision(spec, rr);
    if (!revision) return revision.error();
    return std::optional<Decision>(Decision{*revision, spec.form == PackageForm::forcedPrerelease});
  }
  if (o.forcePrerelease) return std::optional<Decision>(Decision{"", true});
  CheckResult check = checkResolved(spec, rr);
  switch (check.status) {
    case CheckStatus::failed:
      return makeError(check.reason);
    case CheckStatus::newerRelease:
      return std::optional<Decision>(Decision{check.release->tag, false});
    case CheckStatus::newerCommits:
      return std::optional<Decision>(Decision{"", spec.form == PackageForm::forcedPrerelease});
    case CheckStatus::upToDate:
      break;
  }
  return std::optional<Decision>();
}

std::string joined(const std::vector<std::string>& items, std::string_view separator = " ") {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
  return out;
}

// What an update's summary reports, from the run's own values.
struct UpdateFacts {
  const PackageSpec& spec;
  const upstream& u;
  const Rewrite& rewrite;
  const SpecInputs& in;
  packageType pkgType;
  std::string parent;         ///< the directory beside the package directory
  std::string tarball;        ///< the orig tarball's path
  bool keepTarball;           ///< left as it was (overrides at the packaged version)
  std::string vendorArchive;  ///< "" without vendoring
  const OverrideRequest& overrides;
  bool providesGiven;
  const ProvidesIndex& provides;
};

// The summary's lines on what the update changed and placed.
std::string changedLines(const UpdateFacts& f) {
  const PackageSpec& spec = f.spec;
  const upstream& u = f.u;
  const Rewrite& rewrite = f.rewrite;
  const std::string& newVersion = u.version.text;
  const std::string& absoluteDir = spec.absoluteDir;
  const std::string& parent = f.parent;
  const std::string& tarball = f.tarball;
  const std::string& vendorArchive = f.vendorArchive;
  const bool keepTarball = f.keepTarball;
  const OverrideRequest& overrides = f.overrides;
  std::string out = newVersion == spec.version
                        ? "\nUpdated " + terminalText(spec.dir) + " at version " + terminalText(newVersion) +
                              " with overrides\n"
                        : "\nUpdated " + terminalText(spec.dir) + " from " + terminalText(spec.version) + " to " +
                              terminalText(newVersion) + "\n";
  out += "    Spec file: " + terminalText(joinPath(absoluteDir, spec.name + ".spec")) + "\n";
  out += "    Tarball: " + terminalText(tarball) + (keepTarball ? ", left as it was" : "") + "\n";
  for (TarballCompression compression : {TarballCompression::gz, TarballCompression::xz}) {
    std::string old = joinPath(parent, origTarballName(spec.name, spec.version, compression));
    if (old != tarball && statPath(old, false)) out += "    Old tarball, left alone: " + terminalText(old) + "\n";
  }
  if (u.vendored) {
    out += "    Vendor archive: " + terminalText(vendorArchive) + "\n";
    std::string old = joinPath(parent, vendorArchiveName(spec.name, spec.version));
    if (old != vendorArchive && statPath(old, false)) {
      out += "    Old vendor archive, left alone: " + terminalText(old) + "\n";
    }
    const auto& bundled = u.vendored->modules;
    const auto added = withoutVersionChanges(rewrite.bundledAdded, spec.text, bundled);
    const auto removed = withoutVersionChanges(rewrite.bundledRemoved, spec.text, bundled);
    if (!added.empty()) out += "    Bundled modules added: " + joined(added, ", ") + "\n";
    if (!removed.empty()) out += "    Bundled modules removed: " + joined(removed, ", ") + "\n";
    out += bundledVersionChanges(spec.text, bundled);
    out += overrideSummaryLines(overrides, u.vendored->overrides);
    if (!rewrite.commands.added.empty()) out += "    Commands added: " + joined(rewrite.commands.added, ", ") + "\n";
    if (!rewrite.commands.removed.empty()) {
      out += "    Commands removed: " + joined(rewrite.commands.removed, ", ") + "\n";
    }
  }
  if (!rewrite.added.empty()) out += "    Requirements added: " + joined(rewrite.added) + "\n";
  if (!rewrite.removed.empty()) out += "    Requirements removed: " + joined(rewrite.removed) + "\n";
  if (rewrite.added.empty() && rewrite.removed.empty() && !u.vendored) out += "    Requirements: unchanged\n";

  return out;
}

// The summary's lines on what changed upstream that the update leaves to
// the packager.
std::string toDecideLines(const UpdateFacts& f) {
  const PackageSpec& spec = f.spec;
  const upstream& u = f.u;
  const Rewrite& rewrite = f.rewrite;
  const SpecInputs& in = f.in;
  const std::string& absoluteDir = spec.absoluteDir;
  std::string out;
  out += "\nNot rewritten, for you to decide:\n";
  auto compare = [&out](std::string_view what, const std::string& current, const std::string& now) {
    if (current != now) out += fmt::format("    {}: the spec says {}, upstream now gives {}\n", what, quote(current), quote(now));
  };
  compare("Summary", mainTagValue(spec.text, "Summary"), rpmTagValue(in.summary));
  // A vendored spec's License line is recomputed; an unbundled one's is the packager's.
  if (!u.vendored) compare("License", mainTagValue(spec.text, "License"), rpmTagValue(licenseLineExpression(in.license, nullptr)));
  std::string upstreamDescription = rpmDescriptionBody(in.longdesc);
  while (upstreamDescription.ends_with('\n')) upstreamDescription.pop_back();
  const bool sameDescription = mainDescription(spec.text) == upstreamDescription;
  out += sameDescription ? "    Description: unchanged upstream\n"
                         : "    Description: upstream's README now gives a text other than the spec's %description\n";
  if (std::string note = typeNote(f.pkgType, u.firstMain); !note.empty()) out += "    Type: " + note + "\n";
  if (!rewrite.commands.kept.empty()) {
    out += "    Commands: go build as the packager changed it, left as it is: " + joined(rewrite.commands.kept, ", ") +
           "\n";
  }
  if (rewrite.urlKept) out += "    URL: kept as the packager wrote it; quarnel would write " + quote(in.source.url) + "\n";
  if (rewrite.source0Kept) {
    out += "    Source0: kept as the packager wrote it; quarnel would write " + quote(in.source.source0) + "\n";
  }
  if (rewrite.buildRequiresUnplaced) {
    out += "    BuildRequires: no BuildRequires line to put the new go(...) lines after: " + joined(in.deps) + "\n";
  }
  if (f.providesGiven) {
    std::vector<std::string> lacking;
    for (const auto& req : rewrite.added) {
      std::string inner = req.substr(3, req.size() - 4);
      if (findProvides(f.provides, inner) == nullptr) lacking.push_back(req);
    }
    out += lacking.empty() ? "    New requirements: all provided by the distribution\n"
                           : "    New requirements the distribution does not provide: " + joined(lacking) + "\n";
  }
  if (u.vendored && !u.vendored->overrides.empty()) {
    out += overrideToDo(terminalText(joinPath(absoluteDir, spec.name + ".spec")), specHasPatches(spec.text));
  }
  return out;
}

// Where an update's outputs went.
struct PlacedOutputs {
  std::string parent;         ///< the directory beside the package directory
  std::string tarball;        ///< the orig tarball's path
  bool keepTarball = false;   ///< left as it was (overrides at the packaged version)
  std::string vendorArchive;  ///< "" without vendoring
};

// Places the new orig tarball and vendor archive beside the package
// directory and the rewritten spec file in it; the temporary files go. A
// failure removes what this run placed and ends the run: a fatal line, or
// by the signal once interrupted.
PlacedOutputs placeOutputs(const PackageSpec& spec, const upstream& u, const std::string& vendorTmp,
                           const std::string& specText, const std::function<void()>& interrupted,
                           const std::function<void()>& removeTemporaries) {
  const std::string& newVersion = u.version.text;
  const std::string& absoluteDir = spec.absoluteDir;
  const std::string parent = parentOf(absoluteDir);
  const std::string tarball = joinPath(parent, origTarballName(spec.name, newVersion, u.compression));
  const bool tarballExisted = statPath(tarball, false).ok();
  // Overrides at the packaged version: the orig tarball there is upstream's
  // same source, left as it is.
  const bool keepTarball = tarballExisted && newVersion == spec.version;
  if (!keepTarball) logf("Moving tempfile to {}\n", quote(tarball));
  const unsigned archiveMode = 0666 & ~fileCreationMask();
  if (auto err = keepTarball ? Status{} : placeCopy(u.tarPath, Placement{tarball, archiveMode}); !err.ok()) {
    interrupted();
    removeTemporaries();
    fatalf("Could not write the orig tarball {}: {}\n", quote(tarball), *err);
  }
  removeAll(u.tarPath).ignore();
  const std::string vendorArchive = u.vendored ? joinPath(parent, vendorArchiveName(spec.name, newVersion)) : "";
  const bool vendorArchiveExisted = !vendorArchive.empty() && statPath(vendorArchive, false).ok();
  auto removeNewTarball = [&] {
    if (!tarballExisted) removeFile(tarball).ignore();
    if (!vendorArchive.empty() && !vendorArchiveExisted) removeFile(vendorArchive).ignore();
  };
  if (u.vendored) {
    logf("Moving the vendor archive to {}\n", quote(vendorArchive));
    Status err = placeCopy(vendorTmp, Placement{vendorArchive, archiveMode});
    removeAll(vendorTmp).ignore();
    if (!err.ok()) {
      removeNewTarball();
      if (pendingInterrupt() != 0) exitInterrupted({"the new orig tarball"});
      fatalf("Could not write the vendor archive {}: {}\n", quote(vendorArchive), *err);
    }
  }
  if (pendingInterrupt() != 0) {
    removeNewTarball();
    exitInterrupted({"the new orig tarball"});
  }

  // A spec that is a symbolic link stays one: the file it names is replaced,
  // by way of a temporary file in that file's own directory.
  std::string specTarget = joinPath(absoluteDir, spec.name + ".spec");
  if (auto link = statPath(spec.specPath, false); link && link->kind == EntryKind::symlink) {
    if (auto resolved = resolvedPath(spec.specPath)) specTarget = *resolved;
  }
  auto info = statPath(specTarget);
  const unsigned mode = info ? info->mode : (0666 & ~fileCreationMask());
  if (auto err = placeText(Placement{specTarget, mode}, specText); !err.ok()) {
    removeNewTarball();
    if (pendingInterrupt() != 0) exitInterrupted({"the new orig tarball"});
    fatalf("Could not rewrite the spec file {}: {}\n", quote(spec.specPath), *err);
  }
  return PlacedOutputs{parent, tarball, keepTarball, vendorArchive};
}

// The new spec text: the lines quarnel owns, rebuilt from the prepared
// source and its metadata.
struct SpecRewrite {
  packageType pkgType = packageType::guess;
  SpecInputs in;
  Rewrite rewrite;
};

// Looks up the metadata and rewrites the owned lines of the spec file; a
// failure removes the temporary files and ends the run with its fatal
// line, an interrupt by the signal.
SpecRewrite rewriteSpec(const PackageSpec& spec, const upstream& u, const std::string& gopkg,
                        const std::string& fennacreLib, const std::function<void()>& interrupted,
                        const std::function<void()>& removeTemporaries) {
  auto metadata = lookUpMetadata(gopkg, lookupInputsOf(u));
  interrupted();
  if (!metadata) {
    removeTemporaries();
    fatalf("Could not look up the metadata: {}\n", metadata.error());
  }
  SpecRewrite r;
  r.pkgType = specPackageType(spec.text, spec.gopkg);
  const PackageNames names{gopkg, spec.name, fennacreLib, programPackageName(gopkg, "")};
  r.in = specInputsOf(names, r.pkgType, u, *metadata);
  warnOfUnnamedDocFiles(u, gopkg);
  OwnedLines owned = ownedLinesOf(r.in);
  if (r.pkgType == packageType::program) owned.requires_.clear();
  r.rewrite = rewriteOwnedLines(spec.text, owned);
  if (!r.rewrite.refusal.empty()) {
    removeTemporaries();
    fatalf("Cannot update {}: {}\n", quote(spec.dir), r.rewrite.refusal);
  }
  return r;
}

// Warns of a version older than the packaged one (it needs an Epoch) and
// refuses one that cannot name the orig tarball.
void checkNewVersion(const PackageSpec& spec, const std::string& newVersion,
                     const std::function<void()>& removeTemporaries) {
  if (rpmVersionCompare(newVersion, spec.version) < 0) {
    logf("WARNING: {} is older than the packaged version {}: the package then needs an Epoch (raise it by one)",
         quote(newVersion), quote(spec.version));
  }
  if (newVersion.find('/') != std::string::npos) {
    removeTemporaries();
    fatalf("Version {} contains \"/\" and cannot name the orig tarball, aborting\n", quote(newVersion));
  }
}

}  // namespace

int mainUpdate(const std::vector<std::string>& args) {
  const UpdateOptions o = parseUpdateOptions(args);
  if (o.dirs.size() > 1) return updateMany(o);
  auto read = readPackageDir(o.dir);
  if (!read) fatalf("Cannot update {}: {}\n", quote(packageDirName(o.dir)), read.error());
  const PackageSpec spec = std::move(*read);
  if (std::string why = versionRefusal(spec); !why.empty()) fatalf("Cannot update {}: {}\n", quote(spec.dir), why);
  if (std::string refusal = refusalBeforeFetch(spec, o.overrides); !refusal.empty()) fatalLine(refusal);
  const OverrideRequest overrides = overrideRequest(spec, o.overrides);

  ProvidesIndex provides;
  if (auto err = addProvidesSources(provides, o.provides); !err.ok()) exitProvidesUnreadable(*err);

  auto rr = repoRootForImportPath(spec.gopkg);
  if (!rr) {
    if (isInterrupted(rr.error())) exitInterrupted({});
    fatalf("Cannot update {}: {}\n", quote(spec.dir), rr.error());
  }
  const std::string gopkg = rr->root;
  if (gopkg != spec.gopkg) logContinuingWithRoot(gopkg, spec.gopkg, "the spec file's import path");
  // The names first: an unknown hoster fails before anything is fetched.
  auto fennacreLib = nameFromGopkg(gopkg, packageType::library, "", o.allowUnknownHoster);
  if (!fennacreLib) exitNoPackageName(fennacreLib.error());

  auto decided = decideTarget(o, spec, *rr);
  // The tag list cut short by a signal: nothing made yet, end by it.
  if (pendingInterrupt() != 0) exitInterrupted({});
  if (!decided) fatalf("Cannot update {}: {}\n", quote(spec.dir), decided.error());
  const std::optional<Decision>& target = *decided;
  if (!target) {
    writeStdout("Already at version " + terminalText(spec.version) + "\n");
    return 0;
  }

  auto prepared = makeUpstreamSourceTarball({.root = *rr,
                                             .revision = target->revision,
                                             .forcePrerelease = target->forcePrerelease,
                                             .vendor = spec.vendored,
                                             .onFailure = TarballOnFailure::remove,
                                             .overrides = overrides});
  if (!prepared) {
    if (isInterrupted(prepared.error())) exitInterrupted({"the workspace"});
    if (std::string line = vendorFailureLine(prepared.error()); !line.empty()) fatalLine(line);
    fatalf("Could not create a tarball of the upstream source: {}\n", prepared.error());
  }
  upstream u = std::move(*prepared);
  const std::string vendorTmp = u.vendored ? u.vendored->archivePath : "";
  auto removeTemporaries = [&] {
    removeAll(u.tarPath).ignore();
    removeAll(vendorTmp).ignore();
  };
  auto interrupted = [&]() {
    if (pendingInterrupt() == 0) return;
    removeTemporaries();
    exitInterrupted({"the temporary tarball"});
  };
  interrupted();

  const std::string& newVersion = u.version.text;
  if (newVersion == spec.version && o.overrides.empty()) {
    removeTemporaries();
    writeStdout("Already at version " + terminalText(spec.version) + "\n");
    return 0;
  }
  checkNewVersion(spec, newVersion, removeTemporaries);

  const SpecRewrite rewritten = rewriteSpec(spec, u, gopkg, *fennacreLib, interrupted, removeTemporaries);
  const Rewrite& rewrite = rewritten.rewrite;
  const SpecInputs& in = rewritten.in;
  const packageType pkgType = rewritten.pkgType;

  const PlacedOutputs placed = placeOutputs(spec, u, vendorTmp, rewrite.text, interrupted, removeTemporaries);
  logLine("Done!");

  const UpdateFacts facts{spec,          u,         rewrite,          in, pkgType, placed.parent, placed.tarball,
                          placed.keepTarball, placed.vendorArchive, overrides, !o.provides.empty(), provides};
  writeStdout(changedLines(facts) + toDecideLines(facts) + "\n");
  return 0;
}

}  // namespace quarnel
