// update -override: bundled modules raised above what upstream's go.mod
// selects, with `go get` in the checkout before `go mod vendor`, and kept
// by a later update while upstream's own version is still lower.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/vendor_modules.h"
#include "platform/error.h"
#include "source/upstream.h"

namespace quarnel {

/// One override asked for: from -override, or carried over from the spec
/// file's "# Bundled overrides:" block.
struct ModuleOverride {
  std::string module;
  std::string version;   ///< a Go semantic version ("v1.2.3", pseudo-versions too)
  bool carried = false;  ///< from the spec file: dropped, not refused, once upstream has caught up
};

/// What the vendoring is asked to override.
struct OverrideRequest {
  std::string packageDir;                 ///< the directory the refusals name
  std::vector<ModuleOverride> overrides;  ///< one per module, sorted by module
};

/// What upstream's go.mod selects for one module of the build list.
struct SelectedModule {
  std::string path;
  std::string version;
  std::string replacement;  ///< "path version" or a directory, "" when not replaced
};

/// In the checkout `<gopath>/src/<repo>`, before `go mod vendor`: reads the
/// build list (`go list -m -json all`), decides each override and runs
/// `go get <module>@<version>` for every kept one (go raises what that
/// version requires), then `go get -t ./...` for the checksums of the
/// raised modules, refused when it would change the build list (an import
/// without a requirement). Refusals of an explicit override, as vendor failures:
/// "Cannot override: <dir> does not bundle <module>", "Cannot override
/// <module>: go.mod replaces it with <replacement>", "Cannot override
/// <module>: <version> is not newer than the bundled <version>"; a replaced
/// carried override is refused the same way. go's failures: "Could not
/// override <module>: <cause>". The outcomes, sorted by module, go to `out`.
Status applyOverrides(const OverrideRequest& request, const std::string& gopath, const std::string& repo,
                      std::vector<BundledOverride>& out);

/// After `go mod vendor`: every kept override must be bundled (an explicit
/// one not bundled is refused as above, a carried one is dropped).
Status checkOverridesBundled(const OverrideRequest& request, const std::vector<VendorModule>& bundled,
                             std::vector<BundledOverride>& outcomes);

/// Pure parts, for tests.

/// The modules of `go list -m -json all` output by path (the main module
/// left out); an object that is not JSON is an error.
Result<std::vector<SelectedModule>> parseBuildList(std::string_view json);

/// The outcome of one override against what upstream selects (`selected`
/// null: the build list lacks the module), or the refusal's fatal line for
/// an explicit one (as vendor failure).
Result<BundledOverride> decideOverride(const ModuleOverride& o, const SelectedModule* selected,
                                       std::string_view packageDir);

}  // namespace quarnel
