// What one update writes, all of it or none: the orig tarball and the
// vendor archive beside the package directory, the rewritten spec file in
// it. Each is first written whole under a temporary name beside its
// target (flushed, its mode set); only when all three are written are
// they renamed over their targets, in this order: the orig tarball, the
// vendor archive, the spec file last. A failure or an interrupt before
// the renames leaves every target as it was and no temporary file behind.
//
// Why the spec file goes last: it is what names the archives, what rpm
// builds from and what the next update reads. Between the renames an old
// spec names the old archives, which are still there under their names,
// except where a target keeps its name: an override at the packaged
// version replaces the vendor archive of the same name. There no order is
// atomic, and this one leaves the new archive under the old spec, never
// the reverse: a spec that declared the overridden version over an
// archive without it would claim a fix the package does not ship, and
// rpmbuild would build that claim. The old spec still names the old
// bundled versions, so running the same update -override again is
// accepted and completes it; and until then the archive's
// vendor/modules.txt and the spec's "# Bundled licences:" block disagree,
// which the next update names (vendoredStateProblem) before it does
// anything else.
//
// Called from the update command's main thread only.
#pragma once

#include <string>

#include "cli/run_outputs.h"
#include "source/upstream.h"
#include "spec/package_dir.h"

namespace quarnel {

/// Where an update's outputs went.
struct PlacedOutputs {
  std::string parent;         ///< the directory beside the package directory
  std::string tarball;        ///< the orig tarball's path
  bool keepTarball = false;   ///< left as it was (overrides at the packaged version)
  std::string vendorArchive;  ///< "" without vendoring
};

/// Writes the new orig tarball (unless the one at the packaged version is
/// kept), the vendor archive and `specText` as above. A failure ends the
/// run with its fatal line ("Could not write the orig tarball %q: %v",
/// "Could not write the vendor archive %q: %v", "Could not rewrite the
/// spec file %q: %v"), an interrupt by the signal, each after removing
/// what `made` holds and what this run placed.
PlacedOutputs placeOutputs(const PackageSpec& spec, const upstream& u, const std::string& specText, RunOutputs& made);

/// For a vendored spec whose vendor archive at the packaged version is
/// beside the package directory: the modules its vendor/modules.txt
/// bundles otherwise than the spec's "# Bundled licences:" block names
/// them, as the warning update logs before anything else: "The vendor
/// archive %q does not bundle what the spec file names (<module> <version>
/// in the archive, <version> in the spec, ...): an earlier update did not
/// finish; run it again, with the same -override values"; "" when they
/// agree, for a plain spec, and when the archive is missing or cannot be
/// read (update writes a new one anyway).
std::string vendoredStateProblem(const PackageSpec& spec);

}  // namespace quarnel
