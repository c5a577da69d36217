#include "spec.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "description.h"
#include "metadata.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"

namespace quarnel {

namespace {

constexpr std::string_view kNoDescription = "TODO: short description";
constexpr std::string_view kNoLongDescription = "TODO: long description";
constexpr std::string_view kTodo = "TODO";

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

std::string_view lastElement(std::string_view gopkg) {
  size_t slash = gopkg.rfind('/');
  return slash == std::string_view::npos ? gopkg : gopkg.substr(slash + 1);
}

bool isMajorVersionElement(std::string_view element) {
  return element.size() >= 2 && element[0] == 'v' &&
         std::all_of(element.begin() + 1, element.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void line(std::string& f, std::string_view text) {
  f += text;
  f += '\n';
}

void emptyLine(std::string& f) { f += '\n'; }

void requiresLines(std::string& f, const std::vector<std::string>& deps) {
  for (const auto& dep : deps) line(f, "Requires:       " + rpmTagValue(dep));
}

void providesLine(std::string& f, std::string_view gopkg) {
  line(f, "Provides:       go(" + std::string(gopkg) + ") = %{version}");
}

void headerSection(std::string& f, const SpecValues& v) {
  line(f, "# SPDX-FileCopyrightText: (C) 2026 The Fennacre Project");
  line(f, "# SPDX-FileCopyrightText: (C) 2026 Fennacre Project Contributors");
  line(f, "# SPDX-FileContributor: ");
  line(f, "#");
  line(f, "# SPDX-License-Identifier: MIT");
  emptyLine(f);
  line(f, "%define _name           " + upstreamNameOf(v.gopkg));
  line(f, "%define go_import_path  " + v.gopkg);
  emptyLine(f);
}

void tagSection(std::string& f, const SpecValues& v) {
  SourceLines source{v.webUrl, v.source0, v.remoteSource};
  if (v.webUrl.empty()) source = sourceLines(SourceFacts{{}, v.owner, v.repo, "", "", false, false, ""});
  line(f, "Name:           " + v.fennacreSrc);
  line(f, "Version:        " + rpmVersionValue(v.version));
  line(f, "Release:        %autorelease");
  line(f, "Summary:        " + rpmTagValue(v.description));
  line(f, "License:        " + rpmTagValue(v.license));
  line(f, "URL:            " + source.url);
  if (source.remote) line(f, "#!RemoteAsset");
  line(f, "Source0:        " + source.source0);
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

// The abbreviated hash at the end of a forced prerelease's version
// ("1.2.0.20231114+gita91f3d0"); "" when it has none.
std::string prereleaseHash(std::string_view version) {
  size_t at = version.rfind("+git");
  if (at == std::string_view::npos) return "";
  std::string_view hash = version.substr(at + 4);
  bool hex = !hash.empty() && std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  return hex ? std::string(hash) : "";
}

// What the GitHub archive is of: the tag, the snapshot's commit or the
// prerelease's commit.
std::string gitHubArchiveRef(const SourceFacts& f) {
  if (f.version.find('\n') != std::string::npos) return "%{commit_id}";
  if (f.tag.empty()) return "v%{version}";
  std::string_view firstLine = f.version;
  if (f.hasRelease && !f.isRelease) {
    if (std::string hash = prereleaseHash(firstLine); !hash.empty()) return hash;
  }
  return tagTemplate(f.tag, firstLine);
}

// The second element of the repository path, as the tarball step names
// GitLab archives.
std::string gitLabArchiveProject(std::string_view path) {
  std::vector<std::string_view> pieces = split(path, '/');
  return pieces.size() >= 2 ? std::string(pieces[1]) : std::string(path);
}

void buildRequirementsSection(std::string& f, const SpecValues& v) {
  if (v.pkgType == packageType::library) {
    line(f, "BuildArch:      noarch");
    line(f, "BuildSystem:    golangmodules");
  }
  emptyLine(f);
  line(f, "BuildRequires:  go");
  line(f, "BuildRequires:  go-rpm-macros");
  for (const auto& dep : v.deps) line(f, "BuildRequires:  " + rpmTagValue(dep));
}

void typeBlock(std::string& f, const SpecValues& v) {
  switch (v.pkgType) {
    case packageType::library:
      writeRPMLibraryPackage(f, v.gopkg, v.deps);
      break;
    case packageType::libraryProgram:
      writeRPMLibraryPackage(f, v.gopkg, v.deps);
      writeRPMProgramSubpackage(f, v.gopkg, v.fennacreProgram, v.description);
      break;
    case packageType::programLibrary:
      writeRPMLibrarySubpackage(f, v.gopkg, v.fennacreLib, v.longdesc, v.deps);
      break;
    default:  // a program has no type block
      break;
  }
}

void descriptionSection(std::string& f, const SpecValues& v) {
  emptyLine(f);
  line(f, "%description");
  line(f, rpmDescriptionBody(v.longdesc));
  emptyLine(f);
}

void changelogSection(std::string& f) {
  line(f, "%changelog");
  line(f, "%{?autochangelog}");
  emptyLine(f);
}

// The four GitHub lookups, each finding the repository anew but the
// description's where `found` holds the repository already. A lookup cut
// short by an interrupt gives errInterrupted, not a placeholder.
Status lookUpOnGitHub(SpecValues& v, const std::string& gopkg, const std::optional<GitHubOwnerRepo>& found,
                      const upstream& u) {
  if (auto description = found ? getDescriptionForRepo(*found) : getDescriptionForGopkg(gopkg)) {
    v.description = std::move(*description);
  } else {
    if (pendingInterrupt() != 0) return errInterrupted();
    logf("Could not determine description for {}: {}\n", quote(gopkg), description.error());
    v.description = kNoDescription;
  }

  std::string longdesc;
  if (auto found = getLongDescriptionForGopkg(gopkg)) {
    longdesc = std::move(*found);
  } else {
    if (pendingInterrupt() != 0) return errInterrupted();
    logf("Could not determine long description for {}: {}\n", quote(gopkg), found.error());
    longdesc = kNoLongDescription;
  }
  v.longdesc = convertLongDescriptionForRPM(longdesc);

  if (auto license = getLicenseForGopkg(gopkg)) {
    v.license = std::move(*license);
  } else {
    if (pendingInterrupt() != 0) return errInterrupted();
    logf("Could not determine license for {}: {}\n", quote(gopkg), license.error());
    v.license = kTodo;
  }
  // The licence files speak only where the API named no licence.
  if (v.license == kTodo && !u.detectedLicense.empty()) {
    logf("Detected license {} in {}\n", u.detectedLicense, u.detectedLicenseFiles);
    v.license = u.detectedLicense;
  }

  if (auto repo = findGitHubRepo(gopkg)) {
    v.owner = std::move(repo->owner);
    v.repo = std::move(repo->repo);
  } else {
    if (pendingInterrupt() != 0) return errInterrupted();
    v.owner = kTodo;
    v.repo = kTodo;
  }
  return std::nullopt;
}

Status lookUpOnForge(SpecValues& v, const std::string& gopkg, const ForgeRepo& forge, const upstream& u) {
  ForgeMetadata m = lookUpForge(forge);
  if (pendingInterrupt() != 0) return errInterrupted();
  if (m.description && !m.description->empty()) {
    v.description = std::move(*m.description);
  } else {
    if (!m.description) logf("Could not determine description for {}: {}\n", quote(gopkg), m.description.error());
    v.description = kNoDescription;
  }

  Result<std::string> longdesc = m.readme ? longDescriptionFromReadme(m.readme->name, m.readme->content)
                                          : Result<std::string>(wrap("get readme", m.readme.error()));
  if (!longdesc) {
    logf("Could not determine long description for {}: {}\n", quote(gopkg), longdesc.error());
    longdesc = std::string(kNoLongDescription);
  }
  v.longdesc = convertLongDescriptionForRPM(*longdesc);

  // The forge's own identifier first, then what the licence files say.
  if (m.license && !m.license->empty()) {
    v.license = std::move(*m.license);
  } else if (!u.detectedLicense.empty()) {
    logf("Detected license {} in {}\n", u.detectedLicense, u.detectedLicenseFiles);
    v.license = u.detectedLicense;
  } else {
    if (!m.license) logf("Could not determine license for {}: {}\n", quote(gopkg), m.license.error());
    v.license = kTodo;
  }
  return std::nullopt;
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
  if (f.isRelease && f.compression == "gz") {
    std::string_view firstLine = std::string_view(f.version).substr(0, f.version.find('\n'));
    std::string tag = tagTemplate(f.tag, firstLine);
    if (f.forge.kind == ForgeKind::gitlab) {
      std::string project = gitLabArchiveProject(f.forge.path);
      return {url, url + "/-/archive/" + tag + "/" + project + "-" + tag + ".tar.gz" + std::string(rename), true};
    }
    return {url, url + "/archive/" + tag + ".tar.gz" + std::string(rename), true};
  }
  std::string suffix = f.compression.empty() ? "xz" : rpmTagValue(f.compression);
  return {url, "%{name}_%{version}.orig.tar." + suffix, false};
}

std::string upstreamNameOf(std::string_view gopkg) {
  std::string_view last = lastElement(gopkg);
  if (!isMajorVersionElement(last) || last.size() == gopkg.size()) return std::string(last);
  return std::string(lastElement(gopkg.substr(0, gopkg.size() - last.size() - 1)));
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

std::string rpmVersionValue(std::string_view version) {
  size_t nl = version.find('\n');
  if (nl == std::string_view::npos) return doublePercent(version);
  return doublePercent(version.substr(0, nl)) + std::string(version.substr(nl));
}

std::string specText(const SpecValues& v) {
  std::string f;
  f.reserve(2048 + v.longdesc.size() * 2);
  headerSection(f, v);
  tagSection(f, v);
  buildRequirementsSection(f, v);
  typeBlock(f, v);
  descriptionSection(f, v);
  writeRPMFilesSection(f, v.fennacreLib, v.fennacreProgram, v.pkgType);
  changelogSection(f);
  return f;
}

void writeRPMLibraryPackage(std::string& f, std::string_view gopkg,
                            const std::vector<std::string>& deps) {
  emptyLine(f);
  providesLine(f, gopkg);
  if (deps.empty()) return;
  requiresLines(f, deps);
  emptyLine(f);
}

void writeRPMProgramSubpackage(std::string& f, std::string_view gopkg,
                               std::string_view fennacreProgram, std::string_view description) {
  std::string_view last = lastElement(gopkg);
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
  std::string_view last = lastElement(gopkg);
  emptyLine(f);
  line(f, "%package -n " + std::string(fennacreLib));
  line(f, "Summary:        Development files of " + std::string(last));
  providesLine(f, gopkg);
  line(f, "BuildArch:      noarch");
  requiresLines(f, deps);
  emptyLine(f);
  line(f, "%description -n " + std::string(fennacreLib));
  line(f, rpmDescriptionBody(longdesc));
  emptyLine(f);
  line(f, "This package provides the Go source files of " + std::string(last) + " for development.");
}

void writeRPMFilesSection(std::string& f, std::string_view fennacreLib,
                          std::string_view fennacreProgram, packageType pkgType) {
  bool program = pkgType == packageType::program || pkgType == packageType::programLibrary;
  line(f, "%files");
  line(f, "%license LICENSE*");
  line(f, "%doc README*");
  line(f, program ? "%{_bindir}/%{_name}" : "%{go_sys_gopath}/%{go_import_path}");
  emptyLine(f);
  if (pkgType == packageType::libraryProgram) {
    line(f, "%files -n " + std::string(fennacreProgram));
    line(f, "%license LICENSE*");
    line(f, "%{_bindir}/%{_name}");
    emptyLine(f);
  } else if (pkgType == packageType::programLibrary) {
    line(f, "%files -n " + std::string(fennacreLib));
    line(f, "%license LICENSE*");
    line(f, "%{go_sys_gopath}/%{go_import_path}");
    emptyLine(f);
  }
}

Status writeSpec(const std::string& dir, const std::string& gopkg, const std::string& fennacreSrc,
                 const std::string& fennacreLib, const std::string& fennacreProgram,
                 const std::string& version, packageType pkgType, const upstream& u) {
  std::string path = joinPath(dir, fennacreSrc + ".spec");
  auto file = createTruncate(path, 0666);
  if (!file) return file.error();

  SpecValues v;
  v.gopkg = gopkg;
  v.fennacreSrc = fennacreSrc;
  v.fennacreLib = fennacreLib;
  v.fennacreProgram = fennacreProgram;
  v.version = version;
  v.pkgType = pkgType;
  v.deps = convertDependenciesToRPM(u.repoDeps);

  const ForgeRepo forge = u.rr ? forgeRepoOf(u.rr->repo) : ForgeRepo{};
  // A module on another forge is looked up there unless GitHub knows its
  // import path too; then the repository found here serves the first of
  // the GitHub lookups.
  std::optional<GitHubOwnerRepo> onGitHub;
  bool onForge = false;
  if (forge.kind != ForgeKind::none) {
    auto found = findGitHubRepo(gopkg);
    onForge = !found;
    if (found) onGitHub = std::move(*found);
  }
  if (Status err = onForge ? lookUpOnForge(v, gopkg, forge, u) : lookUpOnGitHub(v, gopkg, onGitHub, u)) return err;
  SourceLines source = sourceLines(SourceFacts{onForge ? forge : ForgeRepo{}, v.owner, v.repo, u.tag,
                                               version, u.isRelease, u.hasRelease, u.compression});
  v.webUrl = std::move(source.url);
  v.source0 = std::move(source.source0);
  v.remoteSource = source.remote;

  std::string text = specText(v);
  if (pkgType == packageType::program) logf("Nothing to do for program package.\n");

  if (Status err = writeAll(file->fd, path, text)) return err;
  return file->close(path);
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
