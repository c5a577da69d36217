// The upstream record: where the source came from, what was found in it and
// what was made from it. Filled by the source preparation, read by the
// pipeline, the version derivation and the spec writer. It sits below every
// module that reads it, so none of them reaches into pack/.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/version.h"
#include "vcs/vcs.h"

namespace quarnel {

/// The kind of package to produce; the values are the command line's.
enum class packageType : int {
  guess = 0,           ///< decided after the source analysis
  library = 1,         ///< the Go sources for development
  program = 2,         ///< the program's executable
  libraryProgram = 3,  ///< a library package with a program subpackage
  programLibrary = 4,  ///< a program package with a library subpackage
};

/// How the temporary tarball is compressed.
enum class TarballCompression {
  none,  ///< no tarball made yet
  gz,    ///< the hoster's release archive
  xz,    ///< a local tar of the checkout
};

/// The suffix of a tarball so compressed: "gz", "xz"; "" for none.
constexpr std::string_view compressionSuffix(TarballCompression c) {
  return c == TarballCompression::gz ? "gz" : c == TarballCompression::xz ? "xz" : "";
}

/// One module bundled into the vendor archive: modules.txt lists at least
/// one package of it.
struct BundledModule {
  std::string path;      ///< the module path as required
  std::string version;   ///< the version bundled: the replacement's when it has one
  std::string license;   ///< SPDX expression of its licence files, "" when none can be named
  std::vector<std::string> licenseFiles;  ///< file names at vendor-licenses/<path>/ of the vendor archive, sorted bytewise
};

/// One command a vendored spec builds and installs.
struct ProgramCommand {
  std::string name;     ///< the installed name (for the root package: the name %{_name} stands for)
  std::string package;  ///< its directory below the module root: "." or "cmd/gh"
  bool root = false;    ///< the module root's main package, installed as %{_name}
  std::vector<std::string> tags;     ///< build tags
  std::vector<std::string> ldflags;  ///< linker flag words inside the one -ldflags string
  bool cgoDisabled = false;          ///< upstream's release builds it with CGO_ENABLED=0
};

/// What cgo needs of the build machine.
struct CgoNeeds {
  std::vector<std::string> pkgConfig;  ///< pkg-config names, sorted, once each
  std::vector<std::string> comments;   ///< "cgo: <package> links -lfoo", one a package without pkg-config names
  bool disabled = false;               ///< upstream's release builds with CGO_ENABLED=0
};

/// A bundled module raised above the version upstream's go.mod selects
/// (update -override), or an override a later update let go.
struct BundledOverride {
  std::string module;
  std::string version;          ///< the version the override asks for
  std::string upstreamVersion;  ///< the version upstream selects, "" when it requires the module no more
  bool kept = true;             ///< false: dropped, upstream has caught up or bundles it no more
};

/// What -vendor made, beside the plain preparation.
struct VendoredDependencies {
  std::string archivePath;  ///< the temporary vendor archive (xz), "" when none was made
  std::vector<BundledModule> modules;  ///< sorted by path
  std::vector<std::string> licenseFiles;  ///< the main module's licence files at its root with inert names (rpmInertFileName), sorted
  std::vector<std::string> readmeFiles;   ///< its README files at the root, sorted
  std::string programDir;   ///< the first program package's directory below the module root, "." for the root
  std::vector<ProgramCommand> commands;  ///< what %build builds, in order; empty: the one at programDir
  std::vector<std::string> buildComments;  ///< what was left out or not used, one line each, without "# "
  std::vector<std::string> leftOut;  ///< the main packages not built ("internal/gen")
  CgoNeeds cgo;
  /// The overrides asked for, sorted by module: the kept ones are bundled,
  /// and go.mod and go.sum lie at the archive's top beside vendor/.
  std::vector<BundledOverride> overrides;
  std::string goVersion;  ///< the go line of the go.mod the build uses (the raised one with overrides), "" for none
  std::string moduleDir;  ///< the vendored module's directory below the repository root, "" for the root
};

/// deps -pack hands an analysed record to its pack children in a file
/// (source/prepared.cpp): a field that analyseUpstream fills is carried there too.
struct upstream {
  std::shared_ptr<const RepoRoot> rr;  ///< the resolved import path; set by get
  std::string tarPath;                 ///< the temporary tarball
  TarballCompression compression = TarballCompression::none;
  PackageVersion version;              ///< the package version derived from git
  std::string tag;                     ///< the release tag found
  std::string firstMain;               ///< import path of the first main package
  std::vector<std::string> mainPackages;  ///< every main package go lists, in its order (not carried by prepared)
  std::string modulePath;              ///< go.mod's module path, "" without go.mod (not carried by prepared)
  std::vector<std::string> vendorDirs; ///< deleted vendor directories, relative to the checkout
  std::vector<std::string> repoDeps;   ///< outside, non-standard imports
  /// The cause line of a go list query that failed (go's own last line
  /// naming it, else the exit status), "" when the queries ran: the
  /// packages and requirements are then not known.
  std::string goListFailure;
  bool hasGodeps = false;              ///< the checkout holds Godeps/_workspace
  bool hasRelease = false;             ///< a release tag was found
  bool isRelease = false;              ///< the version is that release itself
  std::string detectedLicense;  ///< SPDX expression from the checkout's licence files, "" when none matched
  std::string detectedLicenseFiles;  ///< the licence files it was found in ("LICENSE", "A and B")
  /// The names at the checkout's root beginning with "LICENSE" or "README"
  /// (what the plain spec's "%license LICENSE*" and "%doc README*" find),
  /// sorted bytewise.
  std::vector<std::string> rootDocNames;
  std::optional<VendoredDependencies> vendored;  ///< set only with -vendor
};

}  // namespace quarnel
