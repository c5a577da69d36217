// The lines of a spec file that quarnel owns, each with its one builder
// (the bytes the spec writer writes) and its recogniser (what update takes
// for quarnel's own line when it rewrites a file the packager has edited).
// The writer and the rewriter both use these and nothing else, so a line
// written today is found again tomorrow. Every builder returns its line(s)
// without the final line feed; pure functions, safe from any thread.
//
// The owned lines, by the part of the file they are in:
//   main preamble: Version and the "%define commit_id" line below it; URL;
//     "#!RemoteAsset" and Source0; "BuildRequires:  go(x)" (no version);
//   the library block: "Requires:       go(x)" (no version) after
//     "Provides:       go(<import path>) = %{version}";
//   with -vendor: the "# Bundled overrides:" block (update -override)
//     right above the "# Bundled licences:" block; License; the
//     "Provides:       bundled(golang(...))" lines after
//     "BuildRequires:  gcc"; the %install lines of the bundled licence
//     tree after the commands' install lines; its %files line before the
//     commands' "%{_bindir}/<name>" lines; each command's go build
//     command (commandBuildLines), install and %files line, and the
//     comments above %build (spec/command_rewrite.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/upstream.h"

namespace quarnel {

/// The URL and Source0 values, ready for the file.
struct SourceLines {
  std::string url;
  std::string source0;
  bool remote = true;  ///< false: Source0 names the local orig tarball
};

// ---- builders ----

/// "Version:        <version>", and for a snapshot its commitIdLine after
/// it on a line of its own.
std::string versionLines(const PackageVersion& version);
/// "Version:        <version text>" alone.
std::string versionLine(const PackageVersion& version);
/// A snapshot's "%define commit_id <full hash>", "" for other versions.
std::string commitIdLine(const PackageVersion& version);
/// "URL:            <url>".
std::string urlLine(const SourceLines& source);
/// "Source0:        <source0>", with "#!RemoteAsset" on the line before it
/// when the archive is downloaded.
std::string source0Lines(const SourceLines& source);
/// "License:        <expression>", the expression made a tag value.
std::string licenseLine(std::string_view expression);
/// "BuildRequires:  <dep>" and "Requires:       <dep>" of one requirement
/// (a convertDependenciesToRPM element), made a tag value.
std::string buildRequiresLine(std::string_view dep);
std::string requiresLine(std::string_view dep);
/// "Provides:       go(<gopkg>) = %{version}": marks the library block.
std::string goProvidesLine(std::string_view gopkg);

inline constexpr std::string_view kRemoteAssetLine = "#!RemoteAsset";
inline constexpr std::string_view kBuildRequiresGoLine = "BuildRequires:  go";
/// A go line of go.mod in RPM's order: "1.21rc1" -> "1.21~rc1", "1.18"
/// as it is; "" for a text that is no Go version (digits and dots, then
/// at most one prerelease of letters and digits).
std::string rpmGoVersion(std::string_view goLine);
/// A vendored spec's Go: "BuildRequires:  go >= <rpmGoVersion>" for the
/// go line of the go.mod the build uses, kBuildRequiresGoLine without one.
std::string buildRequiresGoLine(std::string_view goLine);
/// Either form of buildRequiresGoLine.
bool isBuildRequiresGoLine(std::string_view line);
inline constexpr std::string_view kBuildRequiresMacrosLine = "BuildRequires:  go-rpm-macros";
/// A vendored build links externally (-buildmode=pie).
inline constexpr std::string_view kBuildRequiresGccLine = "BuildRequires:  gcc";
inline constexpr std::string_view kBuildArchNoarchLine = "BuildArch:      noarch";
inline constexpr std::string_view kBundledLicensesHeader = "# Bundled licences:";
/// The program's %files line, also the place the bundled %files lines go before.
inline constexpr std::string_view kBinaryFilesLine = "%{_bindir}/%{_name}";

/// "Provides:       bundled(golang(<module>)) = <rpmBundledVersion>".
std::string bundledProvidesLine(const BundledModule& m);
/// "# <module> <version>: <expression or TODO> (<file>, ...)", or
/// "(no licence files)" when it has none.
std::string bundledLicenseLine(const BundledModule& m);
/// "# Bundled licences:" and one bundledLicenseLine per module, in the
/// order given, joined by line feeds (no final one).
std::string bundledLicensesBlock(const std::vector<BundledModule>& modules);
inline constexpr std::string_view kBundledOverridesHeader = "# Bundled overrides:";
/// "# <module> <version> (upstream requires <upstream version>)".
std::string bundledOverrideLine(const BundledOverride& o);
/// "# Bundled overrides:" and one bundledOverrideLine per kept override,
/// in the order given, joined by line feeds; "" when none is kept.
std::string bundledOverridesBlock(const std::vector<BundledOverride>& overrides);

/// The %install lines that copy the vendor archive's licence tree whole
/// into "%{_licensedir}/%{name}/vendor": no file of it is named, so no
/// name from outside reaches rpm or the shell.
std::vector<std::string> bundledLicenseInstallLines();
/// The one %files line of the installed licence tree: rpm packages every
/// file below the directory as a licence file, whatever its name.
std::string bundledLicenseFilesLine();
/// The directory of the build tree every go build writes into, so that no
/// command's name meets a file or directory of upstream's tree (go takes
/// an -o naming a directory as the directory to write into).
inline constexpr std::string_view kBuildOutputDir = "_build/bin";
/// The %prep line that removes what upstream's tree holds under the names
/// the vendor archive and the build use: "rm -rf vendor vendor-licenses
/// _build", and a nested module's vendor directory ("'cmd/x/vendor'")
/// when `moduleDir` names one.
std::string prepRemoveLine(std::string_view moduleDir);
/// "install -D -p -m 0755 _build/bin/%{_name} %{buildroot}%{_bindir}/%{_name}".
std::string binaryInstallLine();
/// "    -o _build/bin/%{_name} '<programDir>'" ("." when empty), the last
/// line of the go build command.
std::string programBuildLine(std::string_view programDir);

/// The go build command of one vendored command, three lines joined by
/// line feeds: the go build line (with "-tags '<tags>'" when it has
/// some), the one -ldflags string (the distribution's flags, then the
/// command's words, each quoted for go, the shell and rpm), and the "-o"
/// line ("    -o _build/bin/%{_name} '.'" for the root package, "    -o
/// _build/bin/'<name>' './<package>'" for another). Built in `moduleDir`
/// (a nested module's directory, "" for the top), the output path leads
/// back to the top's _build/bin with "../".
std::string commandBuildLines(const ProgramCommand& c, std::string_view moduleDir = "");
/// "install -D -p -m 0755 _build/bin/'<name>' %{buildroot}%{_bindir}/'<name>'",
/// the root's binaryInstallLine().
std::string commandInstallLine(const ProgramCommand& c);
/// The install line earlier specs have for the command, which installed
/// from the top directory itself: update rewrites it to commandInstallLine.
std::string oldCommandInstallLine(const ProgramCommand& c);
/// "%{_bindir}/<name>", the root's "%{_bindir}/%{_name}".
std::string commandFilesLine(const ProgramCommand& c);
/// "BuildRequires:  pkgconfig(<name>)".
std::string pkgConfigRequiresLine(std::string_view name);
/// "# <text>": a comment from outside, made safe for rpm.
std::string commentLine(std::string_view text);

// ---- recognisers ----

/// Whether a line is a "%define commit_id <hash>" line.
bool isCommitIdLine(std::string_view line);

/// Which of the two requirement tags.
enum class RequirementTag { buildRequires, requires_ };

/// A versionless go(...) requirement exactly as the writer writes it: its
/// "go(...)" text, or nothing ("BuildRequires:  go(x) >= 1.2" and
/// "BuildRequires: go(x)" are the packager's).
std::optional<std::string> ownedRequirement(std::string_view line, RequirementTag tag);

/// Whether a Source0 value is one quarnel writes: a forge archive ending in
/// "#/%{_name}-%{version}.tar.gz" or the orig tarball "%{name}_%{version}.orig.tar.gz|xz".
bool isQuarnelSource0(std::string_view value);

bool isBundledProvidesLine(std::string_view line);
/// "module = version" of a bundled Provides line.
std::string bundledProvidesName(std::string_view line);
/// The module and version a line of the licences block after its header
/// names ("# <module> <version>: <licence> (<files>)", "%%" read as "%";
/// no licence information), or nothing when the line is not one. White
/// space at the line's end is allowed.
std::optional<BundledModule> parseBundledLicenseLine(std::string_view line);
/// The override a line of the overrides block after its header names
/// (kept, its three words), or nothing when the line is not one. White
/// space at the line's end is allowed.
std::optional<BundledOverride> parseBundledOverrideLine(std::string_view line);
/// The form each block's lines take, as a refusal names it.
inline constexpr std::string_view kBundledLicenseLineForm = "# <module> <version>: <licence> (<files>)";
inline constexpr std::string_view kBundledOverrideLineForm = "# <module> <version> (upstream requires <version>)";
/// The bundled licences' %install and %files lines, in the form above or
/// in the earlier one that named each file.
bool isBundledLicenseInstallLine(std::string_view line);
bool isBundledLicenseFilesLine(std::string_view line);
bool isBinaryInstallLine(std::string_view line);
/// A prepRemoveLine, or the earlier "rm -rf vendor vendor-licenses".
bool isPrepRemoveLine(std::string_view line);
bool isProgramBuildLine(std::string_view line);

/// The text with each "%%" (a spec file's escaped "%") read as "%".
std::string undoublePercent(std::string_view s);

}  // namespace quarnel
