#include "source/workspace.h"

#include <algorithm>

#include <optional>

#include "source/version.h"
#include "metadata/license.h"
#include "source/tarball.h"
#include "source/toolchain.h"
#include "source/vendoring.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "terminal/progress.h"

namespace quarnel {

Status analyseUpstream(upstream& u, const std::string& gopath, const PreparationRequest& request,
                       bool showProgress) {
  const std::string& repo = request.root.root;
  const std::string& revision = request.revision;
  const bool vendor = request.vendor;
  const std::string repoDir = gopath + "/src/" + repo;

  logf("Downloading {}", quote(repo + "/..."));
  if (auto err = get(u, gopath, request.root, revision, showProgress); !err.ok()) return wrap("go get", *err);

  if (provenMissing(repoDir + "/.git", true)) {
    return makeError("not a git repository; This program currently only supports git");
  }

  // The one walk of the checkout: what the later steps need of it.
  auto scan = scanCheckout(repoDir);
  if (!scan) return wrap("find vendor dirs", scan.error());
  u.vendorDirs = std::move(scan->vendorDirs);
  if (!u.vendorDirs.empty()) {
    logLine("Deleting upstream vendor/ directories");
    for (size_t i = 0; i < u.vendorDirs.size(); ++i) {
      // Out of the checkout at once, by a rename within the workspace, and
      // removed beside the steps that follow; removed here where it cannot
      // be moved (a nested one whose enclosing directory went first).
      const std::string dir = repoDir + "/" + u.vendorDirs[i];
      const std::string aside = gopath + "/vendor-" + std::to_string(i);
      if (renamePath(dir, aside).ok()) {
        removeAllInBackground(aside);
      } else if (auto err = removeAll(dir); !err.ok()) {
        return wrap("remove all", *err);
      }
    }
  }

  if (!provenMissing(repoDir + "/Godeps/_workspace", true)) {
    logLine("Godeps/_workspace detected");
    u.hasGodeps = true;
  }

  logLine("Determining upstream version number\n");
  auto version = pkgVersionFromGit(repoDir, u, revision, request.forcePrerelease);
  if (!version) return wrap("get package version from Git", version.error());
  u.version = *version;
  logf("Package version is {}\n", quote(versionWithCommitLine(u.version)));

  // Read now: the checkout goes with the workspace.
  DetectedLicense license = detectLicense(repoDir, scan->root);
  for (const RootEntry& e : scan->root) {
    if (e.name.starts_with("LICENSE") || e.name.starts_with("README")) u.rootDocNames.push_back(e.name);
  }
  std::sort(u.rootDocNames.begin(), u.rootDocNames.end());
  u.detectedLicense = std::move(license.expression);
  u.detectedLicenseFiles = std::move(license.files);

  if (auto err = findMains(u, gopath, repo, {vendor}); !err.ok()) return wrap("find mains", *err);
  if (auto err = findDependencies(u, gopath, repo, {vendor}); !err.ok()) return wrap("find dependencies", *err);
  return {};
}

Result<upstream> makeUpstreamSourceTarball(const PreparationRequest& request) {
  auto gopath = makeTempDir();
  if (!gopath) return wrap("create tmp dir", gopath.error());
  RemoveOnExit guard{*gopath};

  const std::string& repo = request.root.root;
  upstream u;
  Status err = analyseUpstream(u, *gopath, request, true);
  if (err.ok() && request.vendor) {
    err = vendorDependencies(u, *gopath, repo, request.overrides, request.commandEntries);
  }
  return finishPreparation(std::move(u), err, guard, repo, request.onFailure);
}

Result<upstream> finishPreparation(upstream u, Status err, RemoveOnExit& workspace, const std::string& repo,
                                   TarballOnFailure onFailure) {
  if (err.ok()) {
    if (auto tarErr = tar(u, workspace.path, repo); !tarErr.ok()) err = wrap("tar", *tarErr);
  }
  // A vendor archive without its run's tarball and spec file is of no use.
  if ((!err.ok() || pendingInterrupt() != 0) && u.vendored && !u.vendored->archivePath.empty()) {
    removeFile(u.vendored->archivePath).ignore();
  }
  if (pendingInterrupt() != 0) {
    // Interrupted, the temporary tarball is scratch like the workspace.
    if (!u.tarPath.empty()) removeFile(u.tarPath).ignore();
    return !err.ok() && isInterrupted(*err) ? *err : errInterrupted();
  }
  if (!err.ok()) {
    if (onFailure == TarballOnFailure::remove && !u.tarPath.empty()) removeFile(u.tarPath).ignore();
    return *err;
  }
  // Nothing reads the workspace any more: it goes while the run looks up
  // the metadata and writes the spec, and the process waits for it at its
  // end (exitProcess, exitForInterrupt).
  workspace.removeInBackground();
  return u;
}

Status get(upstream& u, const std::string& gopath, const RepoRoot& root, const std::string& rev,
           bool showProgress) {
  std::optional<ProgressIndicator> progress;  // stopped on every way out
  if (showProgress) progress.emplace("go get", gopath + "/src");

  u.rr = std::make_shared<const RepoRoot>(root);

  const std::string dir = gopath + "/src/" + u.rr->root;
  if (rev.empty()) return vcsCreate(*u.rr->vcs, dir, u.rr->repo);
  return vcsCreateAtRevision(*u.rr->vcs, dir, u.rr->repo, rev);
}

Result<CheckoutScan> scanCheckout(const std::string& dir) {
  // The walk cleans the paths it makes, so the relative paths are formed
  // against the cleaned root, whatever form TMPDIR was given in.
  const std::string root = cleanPath(dir);
  const std::string rootSlash = root == "/" ? root : root + "/";
  CheckoutScan scan;
  Status failure;
  walkTree(
      dir,
      [&](const WalkEntry& entry) {
        if (!entry.error.ok()) {
          failure = entry.error;
          return WalkAction::stop;
        }
        const std::string path = cleanPath(entry.path);
        if (path.size() > rootSlash.size() && path.starts_with(rootSlash) &&
            path.find('/', rootSlash.size()) == std::string::npos) {
          scan.root.push_back(RootEntry{path.substr(rootSlash.size()), entry.kind});
        }
        if (entry.kind != EntryKind::directory) return WalkAction::next;
        std::string_view base = path;
        base = base.substr(base.rfind('/') + 1);
        if (base == ".git" || base == ".hg" || base == ".bzr") return WalkAction::skipDir;
        // The checkout itself is never one of its vendor directories, whatever
        // its name: deleting it would leave nothing to package.
        if (base == "vendor" && path != root) {
          if (!path.starts_with(rootSlash)) {
            failure = makeError(fmt::format("relative path of {} below {}", quote(entry.path), quote(dir)));
            return WalkAction::stop;
          }
          scan.vendorDirs.push_back(path.substr(rootSlash.size()));
        }
        return WalkAction::next;
      },
      false);
  if (!failure.ok()) return *failure;
  return scan;
}

Result<std::vector<std::string>> findVendorDirs(const std::string& dir) {
  auto scan = scanCheckout(dir);
  if (!scan) return scan.error();
  return std::move(scan->vendorDirs);
}

}  // namespace quarnel
