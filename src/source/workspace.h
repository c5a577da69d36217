// The temporary workspace, the checkout and its clean-up.
//
// Threads: analyseUpstream, get, scanCheckout and findVendorDirs are safe
// from several threads at once, each on a workspace of its own (deps's
// workers analyse one module each); their log lines go to the calling
// thread's log sink (platform/log.h), and showProgress must be false off
// the main thread, since the progress line owns the terminal.
// makeUpstreamSourceTarball and finishPreparation are for a command's main
// thread: they act on a recorded interrupt for the whole run.
#pragma once

#include <string>
#include <vector>

#include "metadata/license.h"
#include "source/overrides.h"
#include "source/upstream.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace quarnel {

/// What a failed preparation does with the temporary tarball it made: pack
/// leaves it behind like every failure after it was made, update's runs
/// leave no temporary file.
enum class TarballOnFailure { keep, remove };

/// What a preparation is asked for.
struct PreparationRequest {
  RepoRoot root{};  ///< the import path as the options resolved it: not resolved again
  std::string revision{};  ///< "" for the newest release (or the head, forcePrerelease)
  bool forcePrerelease = false;
  bool vendor = false;  ///< bundle the dependencies (vendorDependencies)
  TarballOnFailure onFailure = TarballOnFailure::keep;
  OverrideRequest overrides{};              ///< update -override's, for the vendoring
  std::vector<std::string> commandEntries{};  ///< -commands
};

/// The whole source preparation; the workspace is removed on every way out.
/// Once an interrupt is recorded, the temporary tarball is removed too and
/// the error is errInterrupted (isInterrupted). With `vendor`, the
/// dependencies are bundled after the toolchain queries (vendorDependencies)
/// and u.vendored->archivePath is the caller's as well; on failure no
/// temporary vendor archive is left, nor the temporary tarball with
/// TarballOnFailure::remove.
Result<upstream> makeUpstreamSourceTarball(const PreparationRequest& request);

/// The end of a preparation whose analysis gave `err` (nothing: it
/// succeeded): the tarball of the checkout in `workspace`, then the
/// workspace's removal handed to the background. On failure or interrupt
/// the temporary vendor archive goes, and on interrupt the temporary
/// tarball too (errInterrupted); the workspace is then removed when
/// `workspace` goes out of scope; on failure with TarballOnFailure::remove
/// the temporary tarball goes as well.
Result<upstream> finishPreparation(upstream u, Status err, RemoveOnExit& workspace, const std::string& repo,
                                   TarballOnFailure onFailure = TarballOnFailure::keep);

/// The preparation up to the tarball, in the existing workspace `gopath`:
/// checkout, vendor directories, Godeps, version, main package and
/// dependencies into `u` (request.revision, forcePrerelease and vendor
/// read; with vendor the queries ask as -vendor does, GoQueries). The
/// caller owns and removes the workspace. `showProgress`: the "go get"
/// size line during the checkout.
Status analyseUpstream(upstream& u, const std::string& gopath, const PreparationRequest& request,
                       bool showProgress = true);

/// Stores `root` in u.rr and checks it out under `<gopath>/src/<root>`, at
/// `rev` when not empty; `showProgress` as for analyseUpstream.
Status get(upstream& u, const std::string& gopath, const RepoRoot& root, const std::string& rev,
           bool showProgress);

/// What a run needs to know of its checkout, from one walk of it.
struct CheckoutScan {
  std::vector<std::string> vendorDirs;  ///< relative to the checkout, in walk order
  std::vector<RootEntry> root;          ///< the entries at its top, sorted by name
};

/// Walks the checkout at `dir` once (never into .git, .hg or .bzr, and
/// without a status query per entry); the first entry that cannot be
/// examined or listed ends it with that error.
Result<CheckoutScan> scanCheckout(const std::string& dir);

/// The vendor directories below `dir`, relative to it, in walk order.
Result<std::vector<std::string>> findVendorDirs(const std::string& dir);

}  // namespace quarnel
