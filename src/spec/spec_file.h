// The spec file of one run: created first, then filled from the lookups.
#pragma once

#include <string>

#include "metadata/lookup.h"
#include "spec/writer.h"
#include "source/upstream.h"
#include "platform/error.h"

namespace quarnel {

/// Writes `<dir>/<names.fennacreSrc>.spec`: creates the file first (on
/// failure returns that error and fetches nothing), then lookUpMetadata of
/// `names.gopkg`, then the text of specText, written once. Returns
/// lookUpMetadata's errInterrupted, and a failed write or close. Reads
/// `u.version`, the tag, the flags, the compression and `repoDeps` of `u`,
/// and what lookUpMetadata reads. Logs "Nothing to do for program package."
/// for a program, and for a plain spec a warning naming each licence or
/// README name at the root that the file lists cannot hold.
Status writeSpec(const std::string& dir, const PackageNames& names, packageType pkgType, const upstream& u);

/// For a plain spec (not vendored), one warning per licence or README name
/// at the root that no %files line can hold (rpmInertFileName):
/// "WARNING: %q in <gopkg> cannot be named in a spec file and is left out".
void warnOfUnnamedDocFiles(const upstream& u, std::string_view gopkg);

/// What lookUpMetadata takes of `u`.
LookupInputs lookupInputsOf(const upstream& u);

/// The inputs of specText from the run's facts and the looked-up metadata;
/// the licence decided by moduleLicense (spec/license_line.h), which logs.
SpecInputs specInputsOf(const PackageNames& names, packageType pkgType, const upstream& u,
                        const ModuleMetadata& m);

}  // namespace quarnel
