// The lines a spec file gets with -vendor: the bundled modules' Provides
// and licences, the combined License expression, and build, install, check
// and file sections that use only rpm's and go's own commands. Pure
// functions of their inputs, safe from any thread; each writes one
// recognisable piece, so that a later edit of the file can find and
// rewrite exactly that piece (its lines are built by spec/owned_lines.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "source/upstream.h"
#include "spec/owned_lines.h"

namespace quarnel {

/// What the vendored sections are made of.
struct VendoredSpec {
  std::vector<BundledModule> modules;     ///< sorted by path
  std::vector<std::string> licenseFiles;  ///< the main module's, at its root
  std::vector<std::string> readmeFiles;   ///< the main module's, at its root
  std::string topDir;      ///< the directory Source0 unpacks into
  std::string programDir;  ///< the program package below the module root ("./cmd/x", ".")
  std::vector<BundledOverride> overrides;  ///< update -override's, sorted by module; only kept ones are written
  std::vector<ProgramCommand> commands;  ///< what is built; empty: the one package at programDir as %{_name}
  std::vector<std::string> buildComments;  ///< comments above %build, without "# "
  std::vector<std::string> leftOut;  ///< the main packages not built
  CgoNeeds cgo;
  std::string moduleDir;  ///< the vendored module's directory below the top: "" for the top, "cmd/x" for a nested one
  std::string goVersion;  ///< the go line of the go.mod the build uses, "" when it has none
};

/// The two %setup lines of %prep, as vendoredBuildSections writes them:
/// the orig tarball's top directory, then the vendor archive unpacked
/// into it.
std::vector<std::string> setupLines(const VendoredSpec& v);

/// The commands %build builds: v.commands, or the one at v.programDir.
std::vector<ProgramCommand> builtCommands(const VendoredSpec& v);

/// The cgo comments, buildRequiresGoLine, "BuildRequires:  gcc" and one
/// "BuildRequires:  pkgconfig(<name>)" per pkg-config name, joined by line
/// feeds (no final one).
std::string vendoredBuildRequires(const VendoredSpec& v);

/// "Source1:        %{name}_%{version}.vendor.tar.xz".
std::string vendorSource1Line();

/// A Go module version in RPM form: no leading "v" and no "+incompatible",
/// the first "-" made "~" and later ones ".": v1.0.0-rc.1 → 1.0.0~rc.1,
/// v0.0.0-20210101120000-abcdef123456 → 0.0.0~20210101120000.abcdef123456.
std::string rpmBundledVersion(std::string_view goVersion);

/// %prep, %build, %install and %check (behind "%bcond check 1").
std::string vendoredBuildSections(const VendoredSpec& v);

/// The %files list: the main module's licence files and READMEs by name
/// (only names rpmInertFileName accepts reach VendoredSpec), the licence
/// tree of the bundled modules, the binary.
std::string vendoredFilesSection(const VendoredSpec& v);

}  // namespace quarnel
