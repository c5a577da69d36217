// pack -vendor: the dependencies bundled with `go mod vendor` outside the
// checkout, every bundled module's licence files taken from the module
// cache, and the reproducible vendor archive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/vendor_modules.h"
#include "platform/error.h"
#include "platform/process.h"
#include "source/overrides.h"
#include "source/upstream.h"

namespace quarnel {

/// The directory at the top of the vendor archive that holds every bundled
/// module's licence files at "<module path>/<file>", copied whole by the
/// spec's %install, so that no spec line names one of them.
inline constexpr std::string_view kVendorLicenseTree = "vendor-licenses";

/// Bundles the dependencies of the checkout at `<gopath>/src/<repo>`, after
/// the toolchain queries: refuses a checkout without go.mod or without a
/// program package, and a go.mod that replaces a module with a directory
/// outside the checkout; logs a go.work as ignored; runs `go mod vendor -o
/// <gopath>/vendored/vendor` and checks that go.mod and go.sum stay as they
/// were; copies each bundled module's licence files into its directory of
/// the licence tree (kVendorLicenseTree) and names its licence; makes the
/// vendor archive as a temporary file (u.vendored->archivePath, which the
/// caller owns). With `overrides`, the modules are raised first
/// (applyOverrides) and the changed go.mod and go.sum go into the
/// archive's top beside vendor/. Refusals and go's
/// failures are vendor failures (vendorFailureLine); errInterrupted once
/// an interrupt is recorded.
/// `commandEntries`: the packager's -commands choice (commandEntries of
/// source/commands.h), empty for upstream's own; the commands built are
/// logged and go to u.vendored->commands, a choice that names no command or
/// two commands of one name is a vendor failure. The cgo query of the
/// commands' packages and their bundled imports fills u.vendored->cgo.
Status vendorDependencies(upstream& u, const std::string& gopath, const std::string& repo,
                          const OverrideRequest& overrides = {},
                          const std::vector<std::string>& commandEntries = {});

/// The fatal line of a refusal or of a go failure of vendorDependencies
/// ("Cannot vendor: ...", "Could not vendor the dependencies: ..."), ""
/// for any other error.
std::string vendorFailureLine(const Error& err);

/// An error that ends the run with `line` as its fatal line (vendorFailureLine).
Error vendorFailure(std::string line);

/// A go command of the vendoring, in `dir`, with vendorGoEnv() and its
/// standard error captured.
Command vendorGoCommand(std::vector<std::string> args, const std::string& dir);

/// Runs a vendoring go command in the checkout `<gopath>/src/<repo>`, its
/// standard output into `*stdoutText` when given; on failure logs the
/// command and go's whole output (workspace paths made relative) and gives
/// the vendor failure `failurePrefix` + go's cause line (goFailureCause).
Status runVendorGo(const Command& cmd, const std::string& gopath, const std::string& repo, std::string* stdoutText,
                   std::string_view failurePrefix = "Could not vendor the dependencies: ");

/// The JSON objects of a stream of them (what `go ... -json` prints), as
/// texts, in order; an unterminated last one as it is (its parse fails).
std::vector<std::string_view> jsonObjectTexts(std::string_view stream);

/// The module cache the user's go uses: GOMODCACHE, else the first entry
/// of GOPATH and "/pkg/mod", else "$HOME/go/pkg/mod"; "" when none is set.
std::string userModCache();

/// The environment of the vendoring go commands: passthroughEnv(), then
/// GOWORK=off, GOTOOLCHAIN=local, GOMODCACHE=userModCache(), and the
/// user's SSL_CERT_FILE, SSL_CERT_DIR, GOPROXY, GONOPROXY, GOSUMDB,
/// GONOSUMDB, GOPRIVATE and GOINSECURE where set.
std::vector<std::string> vendorGoEnv();

/// Pure parts, for tests.

/// The line of go's output that names the cause of its failure, without
/// its indentation: the first line that is not go's progress ("go:
/// downloading ..."), not empty and not an introduction ("go: errors
/// parsing go.mod:", "<package> imports"); the last non-empty line when
/// every line is one of those.
std::string goFailureCause(std::string_view output);

/// A `replace` of go.mod whose target is a directory.
struct DirectoryReplacement {
  std::string module;  ///< the replaced module path (with "@version" when given)
  std::string dir;     ///< the directory as written
};

/// The replace directives of a go.mod text (parseGoMod) whose target is a
/// directory ("./x", "../x", "/x").
std::vector<DirectoryReplacement> directoryReplacements(std::string_view goMod);

/// Whether a file of this name at a module's root is copied into its vendor
/// directory as a licence file: a name that begins, in any letter case,
/// with LICENSE, LICENCE, COPYING, UNLICENSE, COPYRIGHT, COPYLEFT, NOTICE,
/// PATENTS or LEGAL, and is no source file (".go", ".c", ...).
bool isBundledLicenseFileName(std::string_view name);

/// The modules of modules.txt that are bundled (at least one package),
/// each with the version it is bundled at, sorted by path.
std::vector<VendorModule> bundledModules(const std::vector<VendorModule>& modules);

}  // namespace quarnel
