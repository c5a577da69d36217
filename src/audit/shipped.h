// What a package directory ships of Go code: its own module at the
// packaged version, and for a vendored spec every bundled module at its
// exact version with the packages of it that are bundled. Read from the
// spec file, the orig tarball beside the directory (the go.mod module
// line) and the vendor archive beside it (vendor/modules.txt), never from
// a checkout.
//
// readShippedPackage is safe from several threads; the rest is pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/vendor_modules.h"
#include "platform/error.h"
#include "spec/package_dir.h"

namespace quarnel {

enum class ModuleRole { own, bundled };

/// One module a package ships.
struct ShippedModule {
  ModuleRole role = ModuleRole::own;
  std::string module;       ///< the module path (as required, for a bundled one)
  std::string checkPath;    ///< whose advisories apply: the replacement's path when replaced by a module
  std::string replacement;  ///< "<path> <version>" or the directory, "" when not replaced
  std::string version;      ///< Go form ("v1.2.3"), "" when it has none (a directory replacement)
  /// The versions the shipped one may be, in Go form, each compared: one
  /// when known exactly; the forms a lossy RPM version or a snapshot's
  /// date stands for otherwise.
  std::vector<std::string> candidates;
  bool approximateModule = false;   ///< the import path: no go.mod was read
  bool approximateVersion = false;  ///< rebuilt from the spec, not known exactly
  bool checked = true;              ///< false for a replacement by a directory
  bool packagesKnown = true;        ///< false: from the spec's licence lines, no archive
  bool allPackages = false;         ///< every package of it is shipped (the own module)
  std::vector<std::string> packages;  ///< the bundled packages, when known
};

/// A package directory and what it ships: the own module first, then the
/// bundled modules sorted by path.
struct ShippedPackage {
  std::string dir;   ///< as named, trailing "/" removed
  bool vendored = false;
  bool archiveMissing = false;  ///< vendored, but the vendor archive is not beside it
  std::vector<ShippedModule> modules;
};

/// Reads a package directory, the orig tarball and the vendor archive
/// beside it (through the archive cache under `cacheDir`, "" for none).
/// Errors: readPackageDir's, "<archive path>: <reason>" for an archive that
/// cannot be read, "<archive>: no vendor/modules.txt in the vendor archive".
Result<ShippedPackage> readShippedPackage(const std::string& dir, const std::string& cacheDir);

/// Pure parts.

/// The tag a Source0 archive URL names ("…/archive/v%{version}.tar.gz#/…",
/// GitLab's "…/-/archive/<tag>/<project>-<tag>.tar.gz"), with %{version}
/// replaced by `version` and the URL escapes undone; "" when Source0 names
/// a commit (%{commit_id}, a hash) or no hoster archive.
std::string tagFromSource0(std::string_view source0, std::string_view version);

/// The own module's versions from the spec: the tag where it is a Go
/// version, else rebuilt from Version (a release, a snapshot as a
/// pseudo-version, a forced prerelease as the pseudo-version after its
/// release). Fills version, candidates and approximateVersion.
void ownModuleVersion(const PackageSpec& spec, std::string_view tag, std::string_view modulePath,
                      ShippedModule& out);

/// The bundled modules of a modules.txt (those with packages), each as it
/// is checked: a replacement by a module under the replacement's path and
/// version, a replacement by a directory unchecked.
std::vector<ShippedModule> modulesFromVendorTxt(std::vector<VendorModule> modules);

/// The bundled modules named by the spec's "# Bundled licences:" block
/// ("# <path> <version>: ..."), packages unknown.
std::vector<ShippedModule> modulesFromLicenceLines(std::string_view specText);

/// A member path as tar -x writes it, relative: "./", "/" in front and
/// "." or empty elements removed ("./vendor//./modules.txt" is
/// "vendor/modules.txt"). ".." is left as it is (tar refuses it).
std::string tarExtractedPath(std::string_view path);

/// Whether the modules modules.txt bundles (with packages) agree with the
/// spec's "Provides: bundled(golang(...)) = ..." lines, both ways. Errors:
/// "vendor/modules.txt bundles <m> <v>, the spec file says
/// bundled(golang(<m>)) = <rpm version>", "..., the spec file has no
/// bundled(golang(<m>)) line", "the spec file says ..., vendor/modules.txt
/// bundles no such module".
Status checkBundledProvides(const std::vector<VendorModule>& modules, std::string_view specText);

/// The module line of go.mod at the top of an orig tarball's one directory
/// ("<dir>/go.mod"): whether `path` is that member.
bool isTopGoMod(std::string_view path);

}  // namespace quarnel
