// update -override <module>@<version>: what the command line asks, the
// refusals that need no network, the overrides a spec file carries, and
// the summary's lines about them. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "source/overrides.h"
#include "source/upstream.h"
#include "spec/package_dir.h"

namespace quarnel {

/// The -override values, each "<module>@<version>" (a module path and a Go
/// semantic version with its "v"), sorted by module. An error names the
/// value: "invalid value %q for flag -override: want <module>@<version>",
/// or "... names <module> twice".
Result<std::vector<ModuleOverride>> parseOverrideValues(const std::vector<std::string>& values);

/// The fatal line that refuses the overrides for `spec` before anything is
/// fetched, "" when there is none: a line of the spec's "# Bundled
/// overrides:" block that names no module path and Go version; for
/// `overrides`, a spec without bundled dependencies, a module its "#
/// Bundled licences:" block does not name, a version not newer than the
/// one named there.
std::string refusalBeforeFetch(const PackageSpec& spec, const std::vector<ModuleOverride>& overrides);

/// The request for the vendoring: the overrides of the command line, and
/// those of the spec's "# Bundled overrides:" block (carried) for the
/// other modules; sorted by module.
OverrideRequest overrideRequest(const PackageSpec& spec, const std::vector<ModuleOverride>& explicitOverrides);

/// The summary's lines about the overrides, each with its four-space
/// indent and line feed: "Overrides: ..." (asked for now), "Overrides
/// kept: ..." (carried, upstream still lower), "Overrides dropped: ..."
/// (with the reason). `outcomes` in the order of `request`.
std::string overrideSummaryLines(const OverrideRequest& request, const std::vector<BundledOverride>& outcomes);

/// "    Bundled versions changed: <module> <old> → <new>, ...\n" for every
/// module bundled before (the old spec's licences block) and now at
/// another version; "" when none changed.
std::string bundledVersionChanges(std::string_view oldSpec, const std::vector<BundledModule>& now);

/// `entries` ("module = version", the rewrite's bundled modules added or
/// removed) without those whose module is bundled both before and now: a
/// version change, named by bundledVersionChanges, is no module that came
/// or went.
std::vector<std::string> withoutVersionChanges(const std::vector<std::string>& entries, std::string_view oldSpec,
                                               const std::vector<BundledModule>& now);

/// The "Still to do:" block of a run with overrides (a changelog entry, a
/// build of the package directory of `specPath` with quarnel build, and with `hasPatches` the warning about patches to
/// go.mod or go.sum), starting with an empty line.
std::string overrideToDo(const std::string& specPath, bool hasPatches);

}  // namespace quarnel
