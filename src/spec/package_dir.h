// A package directory as quarnel writes it: "<name>/<name>.spec" holding a
// "%define go_import_path" line. What outdated and update read of the spec
// file: the import path, the packaged version and the commit it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "source/version.h"

namespace quarnel {

/// The reason every check and refusal gives for a directory that is not one.
inline constexpr std::string_view kNotPackageDirectory = "not a quarnel package directory";

/// How the packaged version was made.
enum class PackageForm {
  release,           ///< from a tag
  snapshot,          ///< "0.git<date>.<hash>" with a "%define commit_id" line
  forcedPrerelease,  ///< "<release>.<date>+git<hash>"
};

/// What the spec file of a package directory says about the upstream.
struct PackageSpec {
  std::string dir;          ///< as named, trailing "/" removed
  std::string absoluteDir;  ///< dir made absolute and clean
  std::string name;         ///< the directory's last element, the spec file's name
  std::string specPath;     ///< <dir>/<name>.spec
  std::string text;         ///< the whole spec file
  std::string gopkg;        ///< the %define go_import_path value
  std::string version;      ///< the packaged version: the Version value, "%%" read as "%" and the
                            ///< spec's own literal %global/%define macros expanded
  std::string versionValue; ///< the Version value as written
  bool versionFromMacros = false;      ///< the value uses macros (other than "%%")
  bool versionInConditional = false;   ///< no Version line outside a packager's %if
  std::string commitId;     ///< the %define commit_id value, "" when none
  std::string packageName;  ///< the Name value, "" when none
  std::string source1;      ///< the Source1 value, "" when none
  PackageForm form = PackageForm::release;
  bool vendored = false;    ///< Source1 ends in ".vendor.tar.xz" (written with pack -vendor)
};

/// The directory as the tables name it: trailing "/" removed ("/" stays).
std::string packageDirName(std::string_view dir);

/// The bound on a spec file's size: a spec of a few hundred lines is some
/// kilobytes, anything beyond this is not one quarnel wrote.
inline constexpr size_t kMaxSpecBytes = 4 << 20;

/// Reads `<dir>/<last element of dir>.spec` (a symbolic link to the spec is
/// read through). Errors: kNotPackageDirectory when it is missing,
/// unreadable or has no "%define go_import_path" line with a value;
/// "the spec file is <n> bytes, over the bound of 4194304 (4 MiB)"; those
/// of parsePackageSpec.
Result<PackageSpec> readPackageDir(std::string_view dir);

/// The pure half of readPackageDir: fills the fields read from `text`
/// (LF or CRLF line ends). Errors: kNotPackageDirectory; "no Version line"
/// when the preamble has none; "cannot read Version <q>: <why>" when its
/// macros are not the spec's own literal definitions.
Status parsePackageSpec(PackageSpec& spec);

/// The lines of a spec file without their line ends ("\n" or "\r\n"); a
/// final line feed gives no empty last line.
std::vector<std::string_view> specLines(std::string_view text);

/// Whether the file's line ends are mostly "\r\n".
bool usesCrlf(std::string_view text);

/// For each line, whether it lies inside a conditional the packager wrote
/// (%if, %ifarch, %ifos and their %elif/%else, the conditional's own lines
/// included). quarnel's own "%if %{with check}" block is not one; a
/// packager's conditional inside it is.
std::vector<bool> insidePackagerConditional(const std::vector<std::string_view>& lines);
std::vector<bool> insidePackagerConditional(const std::vector<std::string>& lines);

/// `value` with the macros of `definitions` (name → body, the spec's literal
/// %global and %define lines) expanded: "%name", "%{name}", "%{?name}",
/// "%{?name:text}", "%{!?name:text}", "%%". No shell, no Lua, no built-in:
/// anything else, an undefined macro or a nesting deeper than 16 is an
/// error naming it.
struct MacroDefinition {
  std::string name;
  std::string body;
  bool conditional = false;  ///< defined inside a packager's %if: its value is unknown
};
Result<std::string> expandSpecMacros(std::string_view value, const std::vector<MacroDefinition>& definitions);

/// The trimmed value of a "Tag:" line (tag names are case-insensitive to
/// rpm), or nothing when the line is not that tag's.
std::optional<std::string_view> tagValue(std::string_view line, std::string_view tag);

/// Whether a spec line starts a section (%package, %description, %prep,
/// %build, %install, %check, %files, %changelog, scriptlets, ...): the main
/// package's preamble ends at the first one.
bool isSectionLine(std::string_view line);

}  // namespace quarnel
