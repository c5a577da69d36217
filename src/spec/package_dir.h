// A package directory as quarnel writes it: "<name>/<name>.spec" holding a
// "%define go_import_path" line. What outdated and update read of the spec
// file: the import path, the packaged version and the commit it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
  std::string version;      ///< the Version value, "%%" read as "%"
  std::string commitId;     ///< the %define commit_id value, "" when none
  std::string packageName;  ///< the Name value, "" when none
  std::string source1;      ///< the Source1 value, "" when none
  PackageForm form = PackageForm::release;
  bool vendored = false;    ///< Source1 ends in ".vendor.tar.xz" (written with pack -vendor)
};

/// The directory as the tables name it: trailing "/" removed ("/" stays).
std::string packageDirName(std::string_view dir);

/// Reads `<dir>/<last element of dir>.spec`. Errors: kNotPackageDirectory
/// when it is missing, unreadable or has no "%define go_import_path" line
/// with a value; "no Version line" when the preamble has none.
Result<PackageSpec> readPackageDir(std::string_view dir);

/// The pure half of readPackageDir: fills the fields read from `text`.
Status parsePackageSpec(PackageSpec& spec);

/// The trimmed value of a "Tag:" line (tag names are case-insensitive to
/// rpm), or nothing when the line is not that tag's.
std::optional<std::string_view> tagValue(std::string_view line, std::string_view tag);

/// Whether a spec line starts a section (%package, %description, %prep,
/// %build, %install, %check, %files, %changelog, scriptlets, ...): the main
/// package's preamble ends at the first one.
bool isSectionLine(std::string_view line);

}  // namespace quarnel
