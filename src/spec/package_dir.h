// A package directory as quarnel writes it: "<name>/<name>.spec" holding a
// "%define go_import_path" line. What outdated and update read of the spec
// file: the import path, the packaged version and the commit it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "source/upstream.h"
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

/// A line inside one of the owned comment blocks ("# Bundled overrides:",
/// "# Bundled licences:") that is none of the block's forms: what quarnel
/// cannot read it refuses, rather than losing what it says.
struct OwnedBlockProblem {
  size_t lineNumber = 0;    ///< counted from 1
  std::string line;         ///< as written, without its line end
  std::string_view header;  ///< the block's header line
  std::string_view form;    ///< the form the block's lines take
};

/// What the owned comment blocks of a spec file hold, in file order.
struct OwnedBlocks {
  std::vector<BundledOverride> overrides;  ///< the "# Bundled overrides:" block's, all kept
  std::vector<BundledModule> modules;      ///< the "# Bundled licences:" block's (no licence information)
  std::optional<OwnedBlockProblem> problem;  ///< the first line of either that is none of its forms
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
  std::string source0;      ///< the main preamble's Source0 value, "" when none
  std::string source1;      ///< the Source1 value, "" when none
  std::vector<BundledModule> bundledModules;      ///< the "# Bundled licences:" block's modules
  std::vector<BundledOverride> bundledOverrides;  ///< the "# Bundled overrides:" block's overrides
  std::optional<OwnedBlockProblem> ownedBlockProblem;  ///< a line of those blocks quarnel cannot read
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

/// Reads the two owned comment blocks. Each runs from its header (the
/// first outside a packager's conditional; white space at the end of a
/// line is allowed everywhere) over the comment and empty lines after it,
/// up to the first other line or the next block's header; empty lines at
/// its end are not part of it. Every line in it must be one of the
/// block's forms (an empty line is none): the first that is not is the
/// problem, and what comes after it is not read.
OwnedBlocks readOwnedBlocks(const std::vector<std::string_view>& lines);

/// The lines [begin, end) of the block that `header` starts (its header
/// included), as readOwnedBlocks delimits it; nothing when the file has
/// no such header outside a packager's conditional.
struct LineRange {
  size_t begin = 0;
  size_t end = 0;
};
std::optional<LineRange> ownedBlockRange(const std::vector<std::string_view>& lines, std::string_view header);
std::optional<LineRange> ownedBlockRange(const std::vector<std::string>& lines, std::string_view header);

/// The refusal of a spec with an OwnedBlockProblem, one line without its
/// line feed: "<specPath>:<n>: <line %q> is not a line of the <header %q>
/// block; write it as <form %q> or move it out of the block".
std::string ownedBlockProblemText(const std::string& specPath, const OwnedBlockProblem& p);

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
