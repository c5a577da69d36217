// A checkout that deps has analysed, handed to a `quarnel pack` child so
// that the child packs it instead of cloning and analysing it again.
//
// Internal to quarnel: deps writes the analysis into the workspace and
// names the workspace in QUARNEL_PREPARED_WORKSPACE for the child; pack
// reads the variable once, at its start, and removes it from its own
// environment so that its children never see it. A user has no reason to
// set it; a workspace without a matching record makes the run fail.
#pragma once

#include <string>

#include "platform/error.h"
#include "source/upstream.h"

namespace quarnel {

/// The variable's name.
inline constexpr const char* kPreparedWorkspaceVariable = "QUARNEL_PREPARED_WORKSPACE";

/// Reads and unsets the variable; "" when it is unset or empty. Call it
/// before any thread is started.
std::string takePreparedWorkspace();

/// Writes the record of an analysed checkout into `gopath` (beside its
/// src/ tree, never in it): the fields analyseUpstream filled in `u`, and
/// the analysis log, which the child writes again as the start of its own.
/// Safe from several threads for different workspaces.
Status writePreparedWorkspace(const std::string& gopath, const upstream& u, const std::string& analysisLog);

/// The preparation of a pack run from a prepared workspace, in place of
/// makeUpstreamSourceTarball: reads the record (its module must be `repo`),
/// writes the analysis log to standard error, makes the tarball of the
/// checkout and removes the workspace on every way out once the record was
/// read (a directory without a matching record is left alone). Errors: "prepared
/// workspace <path>: <cause>", "tar: <cause>"; once an interrupt is
/// recorded, the temporary tarball is removed and the error is
/// errInterrupted.
Result<upstream> tarPreparedWorkspace(const std::string& gopath, const std::string& repo);

}  // namespace quarnel
