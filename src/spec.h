// The RPM spec file, and the conversions into RPM form.
//
// Texts from outside the tool (repository description, README, licence,
// tag-derived version, GitHub owner/repo, dependency import paths) never add
// macros, lines or sections to the file: the writers below take them raw and
// make them safe where they are written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "upstream.h"
#include "platform/error.h"

namespace quarnel {

/// Writes `<dir>/<fennacreSrc>.spec`: creates the file first (on failure
/// returns that error and fetches nothing), then looks up description, long
/// description, licence and owner/repo of `gopkg` (each failure logged and
/// replaced by a TODO placeholder) and writes the text once. Also returns a
/// failed write or close. Only `u.repoDeps` is read.
Status writeSpec(const std::string& dir, const std::string& gopkg, const std::string& fennacreSrc,
                 const std::string& fennacreLib, const std::string& fennacreProgram,
                 const std::string& version, packageType pkgType, const upstream& u);

/// Everything one spec file is made of, metadata already looked up (or
/// replaced by its placeholder); texts raw, as they came.
struct SpecValues {
  std::string gopkg;
  std::string fennacreSrc;
  std::string fennacreLib;
  std::string fennacreProgram;
  std::string version;      ///< whole version text, a snapshot's macro line included
  packageType pkgType = packageType::library;
  std::string description;  ///< the one-line summary
  std::string longdesc;     ///< already through convertLongDescriptionForRPM
  std::string license;
  std::string owner;
  std::string repo;
  std::vector<std::string> deps;  ///< requirements, sorted (convertDependenciesToRPM)
};

/// The complete spec file text (pure; types other than 1 to 4 get no type
/// block and the library file list).
std::string specText(const SpecValues& v);

/// The library block of the main package: Provides, and Requires for each dep.
void writeRPMLibraryPackage(std::string& f, std::string_view gopkg,
                            const std::vector<std::string>& deps);

/// The program subpackage block; `description` is the short description.
void writeRPMProgramSubpackage(std::string& f, std::string_view gopkg,
                               std::string_view fennacreProgram, std::string_view description);

/// The library subpackage block; `longdesc` as for the main %description.
void writeRPMLibrarySubpackage(std::string& f, std::string_view gopkg, std::string_view fennacreLib,
                               std::string_view longdesc, const std::vector<std::string>& deps);

/// The %files lists of the package type.
void writeRPMFilesSection(std::string& f, std::string_view fennacreLib,
                          std::string_view fennacreProgram, packageType pkgType);

/// The `_name` macro's value: the last element of `gopkg`, or the one before
/// it when the last is a major-version element ("v" and ASCII digits only).
std::string upstreamNameOf(std::string_view gopkg);

/// A one-line tag value from outside: line breaks (LF, CR) folded to
/// blanks, other control characters but the tab dropped (C1 ones in UTF-8
/// form too), every "%" doubled, and "%{?nil}" (nothing, once expanded)
/// put between a backslash and a "%".
std::string rpmTagValue(std::string_view text);

/// A %description body from outside: control characters but the tab and
/// the line feed dropped, "%" doubled and "%{?nil}" put after a backslash
/// as for tag values, and a line whose first non-blank character is "%"
/// led by a no-break space (U+00A0), since rpm matches sections and
/// %if/%include after expanding "%%".
std::string rpmDescriptionBody(std::string_view text);

/// The version for the Version line: its first (tag-derived) line as a tag
/// value; a snapshot's second line, the tool's own macro definition, as is.
std::string rpmVersionValue(std::string_view version);

/// One go(...) requirement per module-like prefix, lower-cased, sorted, unique.
std::vector<std::string> convertDependenciesToRPM(const std::vector<std::string>& goPkgs);

/// Control-format lines back to plain lines: one leading blank dropped,
/// a lone "." made empty.
std::string convertLongDescriptionForRPM(std::string_view text);

}  // namespace quarnel
