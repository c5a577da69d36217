#include "spec/writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "forge/forge_repo.h"
#include "formats/rpm_names.h"
#include "platform/format.h"
#include "spec/license_line.h"
#include "formats/module_path.h"

namespace quarnel {

namespace {

// rpm expands a line before it looks for sections and conditionals, so a
// "%%post" line still starts a section, and it drops a %description line
// whose first non-blank character is "#" as a comment; before such lines
// goes this character, which is no blank to rpm.
constexpr std::string_view kNoBreakSpace = "\xc2\xa0";

// rpm's line reader skips the character after a backslash when it looks
// for open macros, so "\%%{" would read as an open "%{" that swallows the
// lines after it; "%{?nil}" between them expands to nothing and ends that.
constexpr std::string_view kEmptyMacro = "%{?nil}";

std::string doublePercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' && !out.empty() && out.back() == '\\') out += kEmptyMacro;
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Control characters other than the tab carry no text; left in, they would
// reach the terminal of whoever looks at the file or the built package.
bool isDroppedControl(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }

// The second byte of U+0080 to U+009F in UTF-8 (C2 80 to C2 9F): some
// terminals take U+009B for the start of a control sequence.
bool isC1SecondByte(char c) { return static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xa0; }

std::string dropControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isDroppedControl(c)) continue;
    // Tested against what is kept, so that no pair forms from bytes that
    // a dropped one kept apart.
    if (isC1SecondByte(c) && !out.empty() && static_cast<unsigned char>(out.back()) == 0xc2) {
      out.pop_back();
      continue;
    }
    out += c;
  }
  return out;
}

std::string foldLineBreaks(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

// The white space that rpm skips before it tests a line for %if or %include.
bool isRpmBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

void line(std::string& f, std::string_view text) {
  f += text;
  f += '\n';
}

void emptyLine(std::string& f) { f += '\n'; }

void requiresLines(std::string& f, const std::vector<std::string>& deps) {
  for (const auto& dep : deps) line(f, requiresLine(dep));
}

void headerSection(std::string& f, const PackageNames& names) {
  line(f, "# SPDX-FileCopyrightText: (C) 2026 The Fennacre Project");
  line(f, "# SPDX-FileCopyrightText: (C) 2026 Fennacre Project Contributors");
  line(f, "# SPDX-FileContributor: ");
  line(f, "#");
  line(f, "# SPDX-License-Identifier: MIT");
  emptyLine(f);
  line(f, "%define _name           " + upstreamNameOf(names.gopkg));
  line(f, "%define go_import_path  " + names.gopkg);
  emptyLine(f);
}

void tagSection(std::string& f, const SpecInputs& in) {
  line(f, "Name:           " + in.names.fennacreSrc);
  line(f, versionLines(in.version));
  line(f, "Release:        %autorelease");
  line(f, "Summary:        " + rpmTagValue(in.summary));
  if (in.vendor) {
    if (std::string overrides = bundledOverridesBlock(in.vendor->overrides); !overrides.empty()) line(f, overrides);
    line(f, bundledLicensesBlock(in.vendor->modules));
  }
  line(f, licenseLine(licenseLineExpression(in.license, in.vendor ? &in.vendor->modules : nullptr)));
  line(f, urlLine(in.source));
  line(f, source0Lines(in.source));
  if (in.vendor) line(f, vendorSource1Line());
}

// Everything the build needs is in the two sources: no go(...) lines.
void vendoredRequirementsSection(std::string& f, const VendoredSpec& v) {
  emptyLine(f);
  line(f, vendoredBuildRequires(v));
  for (const auto& m : v.modules) line(f, bundledProvidesLine(m));
  emptyLine(f);
  line(f, "%bcond check 1");
}

// A tag in an archive URL: escaped like the tarball step escapes it (so a
// "#", "?" or blank cannot cut the URL), then made safe for the spec file.
std::string archiveRefText(std::string_view s) { return doublePercent(escapeUrlPath(s, true)); }

// The tag with "%{version}" where the version stands in it: "v%{version}",
// "%{version}", "release-%{version}"; the tag as it is when the version
// does not appear in it.
std::string tagTemplate(std::string_view tag, std::string_view version) {
  size_t at = version.empty() ? std::string_view::npos : tag.rfind(version);
  if (at == std::string_view::npos) return archiveRefText(tag);
  return archiveRefText(tag.substr(0, at)) + "%{version}" + archiveRefText(tag.substr(at + version.size()));
}

// What the GitHub archive is of: the tag, the snapshot's commit or the
// prerelease's commit.
std::string gitHubArchiveRef(const SourceFacts& f) {
  if (f.version.kind == VersionKind::snapshot) return "%{commit_id}";
  if (f.tag.empty()) return "v%{version}";
  if (f.hasRelease && !f.isRelease) {
    if (std::string hash = prereleaseCommit(f.version.text); !hash.empty()) return hash;
  }
  return tagTemplate(f.tag, f.version.text);
}

// The second element of the repository path, as the tarball step names
// GitLab archives.
std::string gitLabArchiveProject(std::string_view path) {
  std::vector<std::string_view> pieces = split(path, '/');
  return pieces.size() >= 2 ? std::string(pieces[1]) : std::string(path);
}

void buildRequirementsSection(std::string& f, const SpecInputs& in) {
  if (in.pkgType == packageType::library) {
    line(f, kBuildArchNoarchLine);
    line(f, "BuildSystem:    golangmodules");
  }
  emptyLine(f);
  line(f, kBuildRequiresGoLine);
  line(f, kBuildRequiresMacrosLine);
  for (const auto& dep : in.deps) line(f, buildRequiresLine(dep));
}

void typeBlock(std::string& f, const SpecInputs& in) {
  const PackageNames& n = in.names;
  switch (in.pkgType) {
    case packageType::library:
      writeRPMLibraryPackage(f, n.gopkg, in.deps);
      break;
    case packageType::libraryProgram:
      writeRPMLibraryPackage(f, n.gopkg, in.deps);
      writeRPMProgramSubpackage(f, n.gopkg, n.fennacreProgram, in.summary);
      break;
    case packageType::programLibrary:
      writeRPMLibrarySubpackage(f, n.gopkg, n.fennacreLib, in.longdesc, in.deps);
      break;
    default:  // a program has no type block
      break;
  }
}

void descriptionSection(std::string& f, const SpecInputs& in) {
  emptyLine(f);
  line(f, "%description");
  line(f, rpmDescriptionBody(in.longdesc));
  emptyLine(f);
}

void changelogSection(std::string& f) {
  line(f, "%changelog");
  line(f, "%{?autochangelog}");
  emptyLine(f);
}

}  // namespace

SourceLines sourceLines(const SourceFacts& f) {
  constexpr std::string_view rename = "#/%{_name}-%{version}.tar.gz";
  if (f.forge.kind == ForgeKind::none) {
    std::string url = "https://" + std::string(kGitHubWebHost) + "/" + rpmTagValue(f.owner) + "/" +
                      rpmTagValue(f.repo);
    return {url, url + "/archive/" + gitHubArchiveRef(f) + ".tar.gz" + std::string(rename), true};
  }
  // The forge path holds plain characters only (forgeRepoOf).
  const std::string& url = f.forge.webUrl;
  if (f.isRelease && f.compression == TarballCompression::gz) {
    std::string tag = tagTemplate(f.tag, f.version.text);
    if (f.forge.kind == ForgeKind::gitlab) {
      std::string project = gitLabArchiveProject(f.forge.path);
      return {url, url + "/-/archive/" + tag + "/" + project + "-" + tag + ".tar.gz" + std::string(rename), true};
    }
    return {url, url + "/archive/" + tag + ".tar.gz" + std::string(rename), true};
  }
  const std::string_view suffix = compressionSuffix(f.compression);
  return {url, "%{name}_%{version}.orig.tar." + std::string(suffix.empty() ? "xz" : suffix), false};
}

std::string rpmTagValue(std::string_view text) { return doublePercent(dropControls(foldLineBreaks(text))); }

std::string rpmDescriptionBody(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool firstLine = true;
  for (std::string_view l : split(text, '\n')) {
    if (!firstLine) out += '\n';
    firstLine = false;
    // Tested after the drop: a control character in front hides nothing.
    std::string clean = dropControls(l);
    auto first = std::find_if_not(clean.begin(), clean.end(), isRpmBlank);
    if (first != clean.end() && (*first == '%' || *first == '#')) out += kNoBreakSpace;
    out += doublePercent(clean);
  }
  return out;
}

std::string rpmVersionValue(std::string_view versionText) { return doublePercent(versionText); }

std::string specText(const SpecInputs& in) {
  std::string f;
  f.reserve(2048 + in.longdesc.size() * 2);
  headerSection(f, in.names);
  tagSection(f, in);
  if (in.vendor) {
    vendoredRequirementsSection(f, *in.vendor);
    descriptionSection(f, in);
    f += vendoredBuildSections(*in.vendor);
    emptyLine(f);
    f += vendoredFilesSection(*in.vendor);
    emptyLine(f);
    changelogSection(f);
    return f;
  }
  buildRequirementsSection(f, in);
  typeBlock(f, in);
  descriptionSection(f, in);
  writeRPMFilesSection(f, in.names.fennacreLib, in.names.fennacreProgram, in.pkgType, in);
  changelogSection(f);
  return f;
}

void writeRPMLibraryPackage(std::string& f, std::string_view gopkg,
                            const std::vector<std::string>& deps) {
  emptyLine(f);
  line(f, goProvidesLine(gopkg));
  if (deps.empty()) return;
  requiresLines(f, deps);
  emptyLine(f);
}

void writeRPMProgramSubpackage(std::string& f, std::string_view gopkg,
                               std::string_view fennacreProgram, std::string_view description) {
  std::string_view last = lastPathElement(gopkg);
  emptyLine(f);
  line(f, "%package -n " + std::string(fennacreProgram));
  line(f, "Summary:        Executable of " + std::string(last));
  emptyLine(f);
  line(f, "%description -n " + std::string(fennacreProgram));
  line(f, rpmDescriptionBody(foldLineBreaks(description)));
  emptyLine(f);
  line(f, "This package contains the " + std::string(last) + " executable.");
}

void writeRPMLibrarySubpackage(std::string& f, std::string_view gopkg, std::string_view fennacreLib,
                               std::string_view longdesc, const std::vector<std::string>& deps) {
  std::string_view last = lastPathElement(gopkg);
  emptyLine(f);
  line(f, "%package -n " + std::string(fennacreLib));
  line(f, "Summary:        Development files of " + std::string(last));
  line(f, goProvidesLine(gopkg));
  line(f, kBuildArchNoarchLine);
  requiresLines(f, deps);
  emptyLine(f);
  line(f, "%description -n " + std::string(fennacreLib));
  line(f, rpmDescriptionBody(longdesc));
  emptyLine(f);
  line(f, "This package provides the Go source files of " + std::string(last) + " for development.");
}

std::optional<std::vector<std::string>> docFilesByName(const std::vector<std::string>& rootNames,
                                                       std::string_view prefix) {
  std::vector<std::string> inert;
  bool all = true;
  for (const auto& name : rootNames) {
    if (!name.starts_with(prefix)) continue;
    if (rpmInertFileName(name)) {
      inert.push_back(name);
    } else {
      all = false;
    }
  }
  if (all) return std::nullopt;
  return inert;
}

std::vector<std::string> docFilesLines(std::string_view directive, std::string_view glob,
                                       const std::optional<std::vector<std::string>>& names) {
  if (!names) return {std::string(directive) + " " + std::string(glob)};
  std::vector<std::string> out;
  for (const auto& name : *names) out.push_back(std::string(directive) + " \"" + name + "\"");
  return out;
}

void docLines(std::string& f, std::string_view directive, std::string_view glob,
              const std::optional<std::vector<std::string>>& names) {
  for (const auto& l : docFilesLines(directive, glob, names)) line(f, l);
}

void writeRPMFilesSection(std::string& f, std::string_view fennacreLib,
                          std::string_view fennacreProgram, packageType pkgType, const SpecInputs& in) {
  bool program = pkgType == packageType::program || pkgType == packageType::programLibrary;
  line(f, "%files");
  docLines(f, "%license", "LICENSE*", in.licenseFiles);
  docLines(f, "%doc", "README*", in.readmeFiles);
  line(f, program ? kBinaryFilesLine : "%{go_sys_gopath}/%{go_import_path}");
  emptyLine(f);
  if (pkgType == packageType::libraryProgram) {
    line(f, "%files -n " + std::string(fennacreProgram));
    docLines(f, "%license", "LICENSE*", in.licenseFiles);
    line(f, kBinaryFilesLine);
    emptyLine(f);
  } else if (pkgType == packageType::programLibrary) {
    line(f, "%files -n " + std::string(fennacreLib));
    docLines(f, "%license", "LICENSE*", in.licenseFiles);
    line(f, "%{go_sys_gopath}/%{go_import_path}");
    emptyLine(f);
  }
}

std::string moduleLikePrefix(std::string_view importPath) {
  std::vector<std::string_view> elements = split(importPath, '/');
  if (elements.size() < 3) return std::string(importPath);
  size_t count = 3;
  if (elements.size() >= 4 && !elements[3].empty() && elements[3][0] == 'v') count = 4;
  std::string prefix;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) prefix += '/';
    prefix += elements[i];
  }
  return prefix;
}

std::vector<std::string> convertDependenciesToRPM(const std::vector<std::string>& goPkgs) {
  std::set<std::string> prefixes;
  for (const auto& importPath : goPkgs) prefixes.insert(toLowerUnicode(moduleLikePrefix(importPath)));
  std::vector<std::string> rpmDeps;
  rpmDeps.reserve(prefixes.size());
  for (const auto& prefix : prefixes) rpmDeps.push_back("go(" + prefix + ")");
  // The closing parenthesis takes part in the order: go(a!) before go(a).
  std::sort(rpmDeps.begin(), rpmDeps.end());
  return rpmDeps;
}

std::string convertLongDescriptionForRPM(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view l : split(text, '\n')) {
    if (!first) out += '\n';
    first = false;
    if (!l.empty() && l[0] == ' ') l.remove_prefix(1);
    if (l != ".") out += l;
  }
  return out;
}

}  // namespace quarnel
