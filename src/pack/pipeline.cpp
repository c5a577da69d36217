#include "pack/pipeline.h"

#include "cli/fatal.h"
#include "cli/run_outputs.h"
#include "source/archive_names.h"
#include "source/naming.h"
#include "source/prepared.h"
#include "spec/spec_file.h"
#include "source/vendoring.h"
#include "source/workspace.h"
#include "platform/trace.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"

namespace quarnel {

namespace {

void printSummary(const std::string& dir, packageType pkgType, const packArguments& args) {
  std::vector<std::string> names;
  switch (pkgType) {
    case packageType::library: names = {args.fennacreLib}; break;
    case packageType::program: names = {args.fennacreProgram}; break;
    case packageType::libraryProgram: names = {args.fennacreLib, args.fennacreProgram}; break;
    case packageType::programLibrary: names = {args.fennacreProgram, args.fennacreLib}; break;
    case packageType::guess: break;
  }
  std::string text = "\nPackaging successfully created in " + dir + "\n";
  for (const auto& name : names) text += "    Binary: " + name + "\n";
  text += "\n";
  writeStdout(text);
}

// Copies the temporary vendor archive to its name in the current directory
// (a symbolic link of that name is replaced, never written through, and no
// partial copy ever has the final name) and removes the temporary file; a
// failed copy leaves neither.
void placeVendorArchive(RunOutputs& made, const std::string& vendorTmp, const std::string& name) {
  auto placed = placeArchive(
      made, {ArchiveKind::vendorArchive, vendorTmp, name, "the vendor archive " + quote(name), OnFailure::keep});
  if (!placed) failRun(made, fmt::format("Could not write the vendor archive {}: {}", quote(name), placed.error()));
  exitIfInterrupted(made);
}

// The name the guess chose must be free before the tarballs are written:
// ends the run as the checks of the options do. The temporary tarball
// stays, as after any failure past the preparation.
void refuseTakenPackageDirectory(RunOutputs& made, const std::string& fennacreSrc) {
  exitIfInterrupted(made);
  std::string problem = packageDirectoryProblem(fennacreSrc);
  if (!problem.empty()) failRun(made, problem);
}

}  // namespace

void runPackPipeline(packArguments args) {
  RunOutputs made;
  exitIfInterrupted(made);
  // A prepared workspace holds no vendoring: -vendor prepares afresh.
  auto prepared = args.preparedWorkspace.empty() || args.vendor
                      ? makeUpstreamSourceTarball({.root = args.repoRoot, .revision = args.gitRevision,
                                                   .forcePrerelease = args.forcePrerelease, .vendor = args.vendor,
                                                   .commandEntries = args.commands})
                      : tarPreparedWorkspace(args.preparedWorkspace, args.gopkg);
  if (!prepared) {
    // The preparation has removed its workspace and, interrupted, its
    // temporary tarball too.
    if (isInterrupted(prepared.error())) exitInterrupted({"the workspace"});
    if (std::string line = vendorFailureLine(prepared.error()); !line.empty()) fatalLine(line);
    fatalf("Could not create a tarball of the upstream source: {}\n", prepared.error());
  }
  upstream u = std::move(*prepared);
  traceEvent(args.gopkg, "pack: tarball made");
  // The temporary tarball stays after a failure (it is named in the
  // failure's lines); the temporary vendor archive does not.
  registerOutput(made, u.tarPath, "the temporary tarball", OnFailure::keep);
  const std::string vendorTmp = u.vendored ? u.vendored->archivePath : "";
  registerOutput(made, vendorTmp, "the temporary vendor archive");
  exitIfInterrupted(made);

  packageType pkgType = args.pkgType;
  if (pkgType == packageType::guess) {
    if (!u.firstMain.empty()) {
      logf("Assuming you are packaging a program (because {} defines a main package), use -type to override\n",
           quote(u.firstMain));
      args.fennacreSrc = programPackageName(args.gopkg, args.customProgPkgName);
      pkgType = packageType::program;
    } else {
      pkgType = packageType::library;
    }
    refuseTakenPackageDirectory(made, args.fennacreSrc);
  }

  const std::string& name = u.version.text;
  // The tarball must stay a plain file in the current directory, whatever
  // the tag the version came from.
  if (std::string refusal = versionNameRefusal(name); !refusal.empty()) failRun(made, refusal);
  const std::string orig = origTarballName(args.fennacreSrc, name, u.compression);
  auto placed =
      placeArchive(made, {ArchiveKind::origTarball, u.tarPath, orig, "the orig tarball " + quote(orig), OnFailure::keep});
  if (!placed) {
    failRun(made, fmt::format("Could not rename orig tarball from {} to {}: {}", quote(u.tarPath), quote(orig),
                              placed.error()));
  }
  // An interrupt names the orig tarball before the temporary vendor archive.
  forgetOutput(made, vendorTmp);
  registerOutput(made, vendorTmp, "the temporary vendor archive");
  exitIfInterrupted(made);
  if (u.vendored) placeVendorArchive(made, vendorTmp, vendorArchiveName(args.fennacreSrc, name));

  auto dir = createDirectory(args.fennacreSrc);
  if (!dir) fatalf("Could not create repository: {}\n", dir.error());
  registerOutput(made, *dir, "the package directory " + quote(*dir));
  exitIfInterrupted(made);

  // Bundled dependencies are no packages of their own: their hosters name
  // nothing in the spec file.
  if (!u.vendored) checkDependencyHosters(u.repoDeps, args.allowUnknownHoster, *dir);

  // The metadata lookups end early once interrupted, with placeholders
  // that must not stay behind in a spec file.
  PackageNames names{args.gopkg, args.fennacreSrc, args.fennacreLib, args.fennacreProgram};
  traceEvent(args.gopkg, "pack: looking up metadata");
  Status specError = writeSpec(*dir, names, pkgType, u);
  traceEvent(args.gopkg, "pack: spec written");
  exitIfInterrupted(made);
  if (!specError.ok()) {
    logf("Cleaning up directory {} due to error\n", quote(*dir));
    removeAll(*dir).ignore();
    fatalf("Could not create spec file: {}\n", *specError);
  }

  logLine("Done!");
  printSummary(*dir, pkgType, args);
}

void checkDependencyHosters(const std::vector<std::string>& deps, bool allowUnknownHoster,
                            const std::string& dir) {
  for (const auto& dep : deps) {
    auto name = nameFromGopkg(dep, packageType::library, "", allowUnknownHoster);
    if (name) continue;
    logf("Cleaning up directory {} due to error\n", quote(dir));
    removeAll(dir).ignore();
    exitNoPackageName(name.error());
  }
}

Result<std::string> createDirectory(const std::string& fennacreSrc) {
  auto cwd = currentDir();
  if (!cwd) return wrap("get cwd", cwd.error());
  std::string dir = joinPath(*cwd, fennacreSrc);
  if (auto err = makeDir(dir, 0755); !err.ok()) return wrap("mkdir", *err);
  return dir;
}

}  // namespace quarnel
