// The RPM spec file's text, and the conversions into RPM form: pure
// functions of their inputs, safe from any thread. The lookups that fill
// the inputs are metadata's; the file itself is written by spec/spec_file.
//
// Texts from outside the tool (repository description, README, licence,
// tag-derived version, GitHub owner/repo, dependency import paths) never add
// macros, lines or sections to the file: the writers below take them raw and
// make them safe where they are written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forge/forge_repo.h"
#include "spec/owned_lines.h"
#include "spec/vendor_sections.h"
#include "source/upstream.h"

namespace quarnel {

/// The names one source package is written with.
struct PackageNames {
  std::string gopkg;            ///< the repository root's import path
  std::string fennacreSrc;      ///< the source package, and the spec file's name
  std::string fennacreLib;      ///< the library package or subpackage
  std::string fennacreProgram;  ///< the program package or subpackage
};

/// Where the module lives and which release it is: what the URL and
/// Source0 lines are made of.
struct SourceFacts {
  ForgeRepo forge;             ///< kind none: GitHub, by owner and repo
  std::string owner;           ///< GitHub owner ("TODO" when unknown)
  std::string repo;            ///< GitHub repository ("TODO" when unknown)
  std::string tag;             ///< the release tag, "" when unknown
  PackageVersion version;      ///< the version and how it was made
  bool isRelease = false;      ///< the version is the tag's release
  bool hasRelease = false;     ///< a tag was found (with isRelease false: a forced prerelease)
  TarballCompression compression = TarballCompression::none;  ///< gz: the hoster's archive was downloaded
};

/// URL: the repository's web page. Source0 on GitHub: the archive of the
/// tag ("v%{version}" for a tag "v" + version, else the tag with
/// "%{version}" where the version appears in it), of "%{commit_id}" for a
/// snapshot, of the commit's abbreviated hash for a forced prerelease;
/// "v%{version}" when the tag is unknown. On another forge: the release
/// archive the tarball step downloads, the tag written the same way; where
/// none was downloaded, "%{name}_%{version}.orig.tar.<compression>", the
/// orig tarball itself. Archive URLs end in "#/%{_name}-%{version}.tar.gz".
SourceLines sourceLines(const SourceFacts& f);

/// Everything one spec file is made of, metadata already looked up (or
/// replaced by its placeholder); texts raw, as they came. The writer reads
/// nothing else, so the same inputs give the same file.
struct SpecInputs {
  PackageNames names;
  packageType pkgType = packageType::library;  ///< types other than 1 to 4: no type block, library files
  PackageVersion version;
  std::vector<std::string> deps;  ///< requirements, sorted (convertDependenciesToRPM)
  std::string summary;      ///< the one-line description
  std::string longdesc;     ///< already through convertLongDescriptionForRPM
  std::string license;      ///< the module's licence (spec/license_line moduleLicense)
  SourceLines source;       ///< the URL and Source0 values (sourceLines)
  /// Set for a program with bundled dependencies: Source1, the bundled
  /// licences and Provides, the combined License, BuildRequires go and gcc
  /// only, and the build, install, check and file sections of spec_vendor.
  std::optional<VendoredSpec> vendor;
  /// The licence and README files of a plain spec by name, instead of the
  /// globs "%license LICENSE*" and "%doc README*": set when a name the glob
  /// would find is not inert (docFilesByName).
  std::optional<std::vector<std::string>> licenseFiles, readmeFiles;
};

/// Whether a glob over the names at the root beginning with `prefix` may
/// stand in the spec: rpm expands again every name a %license or %doc glob
/// finds. Nothing when every such name is inert (rpmInertFileName), else
/// the inert ones, to be named one by one.
std::optional<std::vector<std::string>> docFilesByName(const std::vector<std::string>& rootNames,
                                                       std::string_view prefix);

/// The complete spec file text.
std::string specText(const SpecInputs& in);

/// The owned lines (Version, URL, Source0, requirements, the vendored
/// ones) are built by spec/owned_lines.h, shared with the rewriter.

/// The library block of the main package: Provides, and Requires for each dep.
void writeRPMLibraryPackage(std::string& f, std::string_view gopkg,
                            const std::vector<std::string>& deps);

/// The program subpackage block; `description` is the short description.
void writeRPMProgramSubpackage(std::string& f, std::string_view gopkg,
                               std::string_view fennacreProgram, std::string_view description);

/// The library subpackage block; `longdesc` as for the main %description.
void writeRPMLibrarySubpackage(std::string& f, std::string_view gopkg, std::string_view fennacreLib,
                               std::string_view longdesc, const std::vector<std::string>& deps);

/// "<directive> <glob>" ("%license LICENSE*"), or, with `names`, one
/// "<directive> \"<name>\"" line per name (none for an empty list).
std::vector<std::string> docFilesLines(std::string_view directive, std::string_view glob,
                                       const std::optional<std::vector<std::string>>& names);

/// The %files lists of the package type; `in`'s licenseFiles and
/// readmeFiles, when set, replace the globs.
void writeRPMFilesSection(std::string& f, std::string_view fennacreLib,
                          std::string_view fennacreProgram, packageType pkgType, const SpecInputs& in = {});

/// A one-line tag value from outside: line breaks (LF, CR) folded to
/// blanks, other control characters but the tab dropped (C1 ones in UTF-8
/// form too), every "%" doubled, and "%{?nil}" (nothing, once expanded)
/// put between a backslash and a "%".
std::string rpmTagValue(std::string_view text);

/// A %description body from outside: control characters but the tab and
/// the line feed dropped, "%" doubled and "%{?nil}" put after a backslash
/// as for tag values, and a line whose first non-blank character is "%"
/// or "#" led by a no-break space (U+00A0), since rpm matches sections and
/// %if/%include after expanding "%%", and drops "#" lines as comments.
std::string rpmDescriptionBody(std::string_view text);

/// The version text for the Version line: every "%" doubled, as for tag
/// values (line breaks and control characters cannot come from git).
std::string rpmVersionValue(std::string_view versionText);

/// The first three elements of an import path, or four when the fourth
/// begins with "v"; a shorter path as it is.
std::string moduleLikePrefix(std::string_view importPath);

/// One go(...) requirement per module-like prefix, lower-cased, sorted, unique.
std::vector<std::string> convertDependenciesToRPM(const std::vector<std::string>& goPkgs);

/// Control-format lines back to plain lines: one leading blank dropped,
/// a lone "." made empty.
std::string convertLongDescriptionForRPM(std::string_view text);

}  // namespace quarnel
