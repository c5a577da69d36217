#include "pack/pipeline.h"

#include "cli/fatal.h"
#include "source/archive_names.h"
#include "source/naming.h"
#include "source/prepared.h"
#include "spec/spec_file.h"
#include "source/vendoring.h"
#include "source/workspace.h"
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

// Where the orig tarball and the vendor archive go in the current
// directory (placeCopy: a symbolic link of that name is replaced, never
// written through, and no partial copy ever has the final name), with the
// mode and the error texts a direct copy would give: "open: %w" (src),
// "create: %w", "copy: %w", naming the file by its final name.
Placement archivePlacement(const std::string& name) { return {name, 0666 & ~fileCreationMask(), true}; }

// What the run has made so far outside the workspace: removed again when it
// is interrupted. Empty members were not made (or are gone already).
struct RunOutputs {
  std::string tarPath;  // the temporary tarball
  std::string orig;     // the tarball in the current directory, once written to
  std::string vendorTmp;      // the temporary vendor archive
  std::string vendorArchive;  // the vendor archive in the current directory, once written to
  std::string dir;      // the package directory, once made
};

// Removes what the run has made and ends it, once an interrupt is recorded.
void exitIfInterrupted(const RunOutputs& made) {
  if (pendingInterrupt() == 0) return;
  std::vector<std::string> removed;
  auto remove = [&removed](const std::string& path, std::string what) {
    if (path.empty()) return;
    if (auto err = removeAll(path); !err.ok()) {
      logf("Could not remove {}: {}\n", quote(path), *err);
    } else {
      removed.push_back(std::move(what));
    }
  };
  remove(made.tarPath, "the temporary tarball");
  remove(made.orig, "the orig tarball " + quote(made.orig));
  remove(made.vendorTmp, "the temporary vendor archive");
  remove(made.vendorArchive, "the vendor archive " + quote(made.vendorArchive));
  remove(made.dir, "the package directory " + quote(made.dir));
  exitInterrupted(removed);
}

// Copies the temporary vendor archive to its name in the current directory
// and removes the temporary file; a failed copy leaves neither.
void placeVendorArchive(RunOutputs& made, const std::string& name) {
  logf("Moving the vendor archive to {}\n", quote(name));
  made.vendorArchive = name;
  if (auto err = placeCopy(made.vendorTmp, archivePlacement(name)); !err.ok()) {
    exitIfInterrupted(made);
    removeFile(made.vendorTmp).ignore();
    fatalf("Could not write the vendor archive {}: {}\n", quote(name), *err);
  }
  if (auto err = removeFile(made.vendorTmp); !err.ok()) {
    logf("Could not remove tempfile {}: {}\n", quote(made.vendorTmp), *err);
  } else {
    made.vendorTmp.clear();
  }
  exitIfInterrupted(made);
}

// The name the guess chose must be free before the tarballs are written:
// ends the run as the checks of the options do. The temporary tarball
// stays, as after any failure past the preparation.
void refuseTakenPackageDirectory(RunOutputs& made, const std::string& fennacreSrc) {
  exitIfInterrupted(made);
  std::string problem = packageDirectoryProblem(fennacreSrc);
  if (problem.empty()) return;
  if (!made.vendorTmp.empty()) removeFile(made.vendorTmp).ignore();
  fatalLine(problem);
}

}  // namespace

void runPackPipeline(packArguments args) {
  RunOutputs made;
  exitIfInterrupted(made);
  // A prepared workspace holds no vendoring: -vendor prepares afresh.
  auto prepared = args.preparedWorkspace.empty() || args.vendor
                      ? makeUpstreamSourceTarball({.root = args.repoRoot,
                                                   .revision = args.gitRevision,
                                                   .forcePrerelease = args.forcePrerelease,
                                                   .vendor = args.vendor,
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
  made.tarPath = u.tarPath;
  if (u.vendored) made.vendorTmp = u.vendored->archivePath;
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
  if (name.find('/') != std::string::npos) {
    fatalf("Version {} contains \"/\" and cannot name the orig tarball, aborting\n", quote(name));
  }
  const std::string orig = origTarballName(args.fennacreSrc, name, u.compression);
  logf("Moving tempfile to {}\n", quote(orig));
  exitIfInterrupted(made);
  made.orig = orig;
  if (auto err = placeCopy(u.tarPath, archivePlacement(orig)); !err.ok()) {
    exitIfInterrupted(made);
    fatalf("Could not rename orig tarball from {} to {}: {}\n", quote(u.tarPath), quote(orig), *err);
  }
  if (auto err = removeFile(u.tarPath); !err.ok()) {
    logf("Could not remove tempfile {}: {}\n", quote(u.tarPath), *err);
  } else {
    made.tarPath.clear();
  }
  exitIfInterrupted(made);
  if (u.vendored) placeVendorArchive(made, vendorArchiveName(args.fennacreSrc, name));

  auto dir = createDirectory(args.fennacreSrc);
  if (!dir) fatalf("Could not create repository: {}\n", dir.error());
  made.dir = *dir;
  exitIfInterrupted(made);

  // Bundled dependencies are no packages of their own: their hosters name
  // nothing in the spec file.
  if (!u.vendored) checkDependencyHosters(u.repoDeps, args.allowUnknownHoster, *dir);

  // The metadata lookups end early once interrupted, with placeholders
  // that must not stay behind in a spec file.
  PackageNames names{args.gopkg, args.fennacreSrc, args.fennacreLib, args.fennacreProgram};
  Status specError = writeSpec(*dir, names, pkgType, u);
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
