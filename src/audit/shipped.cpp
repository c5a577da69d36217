/*
 * Works out which Go modules a package directory ships and which versions of them to check.
 * readShippedPackage drives it: it reads the spec, takes the own module's path from the orig
 * tarball and its version from the Source0 tag or the Version, then adds the bundled modules for a
 * vendored spec. Those come from modules.txt in the vendor archive, after it is compared with the
 * spec's Provides lines, or from the spec's licence lines when there is no archive. What had to be
 * rebuilt is marked approximate, and each form it may have goes into candidates.
 */
#include "audit/shipped.h"

#include <algorithm>
#include <map>

#include "formats/module_path.h"
#include "audit/archive_cache.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "formats/gomod.h"
#include "source/archive_names.h"
#include "source/releases.h"
#include "source/vendoring.h"
#include "spec/owned_lines.h"

namespace quarnel {

namespace {

// Bounds on what is read out of the archives.
constexpr size_t kMaxModulesTxtBytes = size_t{16} << 20;
constexpr size_t kMaxGoModBytes = size_t{1} << 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Lower case only, which is how git prints hashes; tagFromSource0 uses it to tell a hash from a
// tag. hexValue takes both cases.
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
// An empty string fails the test, so "1..2" does not pass for three plain numbers in
// releaseVersion.
bool allOf(std::string_view s, bool (*test)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), test); }

// The search goes on behind the inserted text, so a replacement is not itself replaced: "%%%%"
// becomes "%%", not "%". `from` must not be empty, or the loop would find a match at each position
// without end.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is kept as it is. It is a single pass: "%2F" becomes "/"
// (2 * 16 + 15 = 47), and "%2541" becomes "%41".
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The spellings of a prerelease that the RPM form "~rc2" may stand for.
std::vector<std::string> prereleaseSpellings(std::string_view pre) {
  // "rc2" gives "rc2" and "rc.2", as both tags are in use among Go modules. "rc.2" already has its
  // dot, and "2" has no word in front, so each gives only itself.
  std::vector<std::string> out{std::string(pre)};
  size_t digit = pre.find_first_of("0123456789");
  if (digit != std::string_view::npos && digit > 0 && pre[digit - 1] != '.') {
    out.push_back(std::string(pre.substr(0, digit)) + "." + std::string(pre.substr(digit)));
  }
  return out;
}

// "+incompatible" for a major version of 2 or more in a path without /vN.
std::string incompatibleSuffix(std::string_view version, std::string_view modulePath) {
  // The version must not be empty, since its first character is read. For "v3.1.0" the major is 3:
  // a path whose own major is 3 needs no suffix, another gets "+incompatible". Paths under
  // gopkg.in carry the major as ".v3" and do not use the suffix.
  std::string_view v = version.substr(version[0] == 'v' ? 1 : 0);
  size_t dot = v.find('.');
  long major = 0;
  for (char c : v.substr(0, dot)) major = isDigit(c) && major < 100000 ? major * 10 + (c - '0') : major;
  if (major < 2 || importPathMajor(modulePath) == major || modulePath.starts_with("gopkg.in/")) return "";
  return "+incompatible";
}

// A release Version: exact when it is three plain numbers.
void releaseVersion(std::string_view version, std::string_view modulePath, ShippedModule& out) {
  // Missing numbers are filled with zeros, since Go versions need three. "1.2.3" gives "v1.2.3",
  // exact. "1.2~rc1" gives "v1.2.0-rc1" and "v1.2.0-rc.1", approximate, because neither the
  // padding nor the spelling of the prerelease can be read back from the Version.
  size_t tilde = version.find('~');
  std::string_view release = version.substr(0, tilde);
  std::vector<std::string_view> numbers = split(release, '.');
  bool plain = numbers.size() == 3 && std::all_of(numbers.begin(), numbers.end(), [](auto n) { return allOf(n, isDigit); });
  std::string core = "v" + std::string(release);
  while (numbers.size() < 3 && !numbers.empty()) {
    core += ".0";
    numbers.push_back("0");
  }
  if (tilde == std::string_view::npos) {
    out.candidates.push_back(core + incompatibleSuffix(core, modulePath));
  } else {
    for (const auto& pre : prereleaseSpellings(version.substr(tilde + 1))) {
      out.candidates.push_back(core + "-" + pre + incompatibleSuffix(core, modulePath));
    }
  }
  out.approximateVersion = !plain || tilde != std::string_view::npos;
}

// The pseudo-versions of a commit known by its date (YYYYMMDD) only: the
// first and the last second of that day.
void pseudoVersions(const std::string& prefix, std::string_view date, std::string_view hash, ShippedModule& out) {
  // Go pseudo-versions carry the first 12 characters of the commit hash. The candidates are
  // appended, so a caller that tries two prefixes ends up with four.
  std::string h(hash.substr(0, 12));
  for (std::string_view time : {"000000", "235959"}) {
    out.candidates.push_back(prefix + std::string(date) + std::string(time) + "-" + h);
  }
  out.approximateVersion = true;
}

void snapshotVersion(const PackageSpec& spec, std::string_view modulePath, ShippedModule& out) {
  // "0.git<date>.<hash>"
  std::string_view v = spec.version;
  // Skips the five characters of "0.git"; the min keeps substr from throwing on a shorter Version.
  std::string_view rest = v.substr(std::min(v.size(), size_t{5}));
  std::string_view date = rest.substr(0, rest.find('.'));
  // The commit ID is preferred when the spec has one; the Version's own hash part, behind the date
  // and its dot, is the fallback.
  std::string_view hash = spec.commitId.empty() ? rest.substr(std::min(rest.size(), date.size() + 1)) : spec.commitId;
  int major = importPathMajor(modulePath);
  pseudoVersions(fmt::format("v{}.0.0-", major), date, hash, out);
}

void forcedPrereleaseVersion(const PackageSpec& spec, ShippedModule& out) {
  // "<release>.<date>+git<hash>"
  std::string_view v = spec.version;
  // The caller must have settled that the form is forcedPrerelease, as the positions found here
  // are used untested. "1.2.3.20240102+gitabcdef" splits into release "1.2.3", date "20240102" and
  // hash "abcdef".
  size_t plus = v.rfind("+git");
  std::string_view hash = v.substr(plus + 4);
  std::string_view head = v.substr(0, plus);
  size_t dot = head.rfind('.');
  std::string_view date = head.substr(dot + 1);
  std::string_view release = head.substr(0, dot);
  size_t tilde = release.find('~');
  if (tilde == std::string_view::npos) {
    std::vector<std::string_view> n = split(release, '.');
    while (n.size() < 3) n.push_back("0");
    long patch = 0;
    for (char c : n[2]) patch = isDigit(c) && patch < 1000000000 ? patch * 10 + (c - '0') : patch;
    // Go names a commit after v1.2.3 as a prerelease of the next patch, "v1.2.4-0.<time>-<hash>",
    // which sorts above v1.2.3 and below v1.2.4. Hence patch + 1.
    std::string prefix = fmt::format("v{}.{}.{}-0.", n[0], n[1], patch + 1);
    pseudoVersions(prefix, date, hash, out);
  } else {
    // After a prerelease the patch stays and ".0." follows the prerelease: "1.3.0~rc1" gives the
    // prefixes "v1.3.0-rc1.0." and "v1.3.0-rc.1.0.".
    for (const auto& pre : prereleaseSpellings(release.substr(tilde + 1))) {
      pseudoVersions("v" + std::string(release.substr(0, tilde)) + "-" + pre + ".0.", date, hash, out);
    }
  }
}

// The value of the preamble's Source0 line, "" when none.
std::string source0Of(std::string_view specText) {
  // Stops at the first section line, so text in a later section that looks like a Source0 tag is
  // not taken. The first match wins.
  for (std::string_view line : split(specText, '\n')) {
    if (isSectionLine(line)) break;
    if (auto value = tagValue(line, "Source0")) return std::string(*value);
  }
  return "";
}

Result<std::string> ownModulePath(const PackageSpec& spec, const std::string& parent, const std::string& cacheDir,
                                  bool& approximate) {
  // The first tarball that exists decides. If it has no top go.mod, or one without a module line,
  // the other compression is not tried and the spec's import path is used, marked approximate. A
  // tarball that is there but cannot be read is an error, not a reason to fall back.
  for (TarballCompression compression : {TarballCompression::gz, TarballCompression::xz}) {
    const std::string tarball = joinPath(parent, origTarballName(spec.name, spec.version, compression));
    if (auto info = statPath(tarball); !info) continue;
    auto member = readArchiveMember(cacheDir, tarball, "go.mod", isTopGoMod, kMaxGoModBytes);
    if (!member) return member.error();
    if (!member->found) break;
    std::string path = parseGoMod(member->content).module;
    if (path.empty()) break;
    approximate = false;
    return path;
  }
  approximate = true;
  return spec.gopkg;
}

Status readBundled(const PackageSpec& spec, const std::string& parent, const std::string& cacheDir,
                   ShippedPackage& out) {
  const std::string archive = joinPath(parent, vendorArchiveName(spec.name, spec.version));
  if (auto info = statPath(archive); !info) {
    // Only a missing archive leads to the licence lines. Another failure, such as a denied
    // permission, is returned, so that it does not pass for a package without its archive.
    if (!isNotExist(info.error())) return info.error();
    out.archiveMissing = true;
    for (auto& m : modulesFromLicenceLines(spec.text)) out.modules.push_back(std::move(m));
    return {};
  }
  // Compares the path as tar would write it, so a member stored as "./vendor/modules.txt" is found
  // too.
  auto wanted = [](std::string_view path) { return tarExtractedPath(path) == "vendor/modules.txt"; };
  auto member = readArchiveMember(cacheDir, archive, "vendor/modules.txt", wanted, kMaxModulesTxtBytes,
                                  MemberSearch::unique);
  if (!member) return member.error();
  if (!member->found) return makeError(archive + ": no vendor/modules.txt in the vendor archive");
  auto modules = parseVendorModules(member->content);
  if (!modules) return wrap(archive + ": vendor/modules.txt", modules.error());
  // Must come before modulesFromVendorTxt, which moves the paths and versions out of the list. A
  // disagreement ends the reading: no bundled module is added.
  if (auto err = checkBundledProvides(*modules, spec.text); !err.ok()) return wrap(archive, *err);
  for (auto& m : modulesFromVendorTxt(std::move(*modules))) out.modules.push_back(std::move(m));
  return {};
}

}  // namespace

// Splitting at "/" turns leading, trailing and doubled slashes into empty parts, which are
// dropped. As ".." is kept, "a/../vendor/modules.txt" does not compare equal to
// "vendor/modules.txt".
std::string tarExtractedPath(std::string_view path) {
  std::string out;
  for (std::string_view part : split(path, '/')) {
    if (part.empty() || part == ".") continue;
    out += (out.empty() ? "" : "/") + std::string(part);
  }
  return out;
}

// Matches by module path first, then by the whole line, so that a wrong version is reported as
// such and not as a missing line. Matched entries are erased; what is left at the end is claimed
// by the spec alone. The first disagreement found is the one returned.
Status checkBundledProvides(const std::vector<VendorModule>& modules, std::string_view specText) {
  std::map<std::string, std::string> provided;  // "bundled(golang(<path>))" -> the whole line
  for (std::string_view line : split(specText, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!isBundledProvidesLine(line)) continue;
    std::string_view name = line.substr(0, line.find(")) = "));
    // The key is the line cut before ")) = ", hence without the version. emplace keeps the first
    // line when a path is named twice.
    provided.emplace(std::string(name), std::string(line));
  }
  for (const auto& m : bundledModules(modules)) {
    const std::string line = bundledProvidesLine(BundledModule{m.path, m.version, "", {}});
    const std::string name = line.substr(0, line.find(")) = "));
    auto it = provided.find(name);
    if (it == provided.end()) {
      // substr(9) drops "Provides:" from the line; "))" is added back because the key was cut
      // before it.
      return makeError(fmt::format("vendor/modules.txt bundles {} {}, the spec file has no {} line",
                                   terminalSafe(m.path), terminalSafe(m.version),
                                   terminalSafe(std::string(trimSpace(name.substr(9))) + "))")));
    }
    if (it->second != line) {
      return makeError(fmt::format("vendor/modules.txt bundles {} {}, the spec file says {}", terminalSafe(m.path),
                                   terminalSafe(m.version), terminalSafe(trimSpace(it->second.substr(9)))));
    }
    provided.erase(it);
  }
  if (!provided.empty()) {
    return makeError(fmt::format("the spec file says {}, vendor/modules.txt bundles no such module",
                                 terminalSafe(trimSpace(provided.begin()->second.substr(9)))));
  }
  return {};
}

// After an optional "./", accepts "go.mod" and "x-1.2/go.mod". "x-1.2/sub/go.mod" belongs to a
// nested module and is refused, as is "/go.mod", whose directory name is empty.
bool isTopGoMod(std::string_view path) {
  if (path.starts_with("./")) path.remove_prefix(2);
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return path == "go.mod";
  return path.substr(slash + 1) == "go.mod" && slash > 0;
}

std::string tagFromSource0(std::string_view source0, std::string_view version) {
  std::string_view url = source0.substr(0, source0.find("#/"));
  if (!url.starts_with("https://")) return "";
  std::string_view ref;
  // GitLab's form is tried first because "/-/archive/" also contains "/archive/"; the second
  // branch would otherwise take "<tag>/<project>-<tag>" for the tag.
  if (size_t gl = url.find("/-/archive/"); gl != std::string_view::npos) {
    ref = url.substr(gl + 11);
    ref = ref.substr(0, ref.find('/'));
  } else if (size_t at = url.rfind("/archive/"); at != std::string_view::npos) {
    ref = url.substr(at + 9);
    if (!ref.ends_with(".tar.gz")) return "";
    ref.remove_suffix(7);
  } else {
    return "";
  }
  if (ref.find("%{commit_id}") != std::string_view::npos) return "";
  // The order matters. A "%" inside the version is parked as \x01 so that the "%%" step leaves it
  // alone, then comes back as "%25", which decoding turns into "%". In the URL,
  // "release%%2Fv%{version}" with version 1.2.3 becomes "release%2Fv1.2.3" and then
  // "release/v1.2.3".
  std::string tag = replaceAll(std::string(ref), "%{version}", replaceAll(std::string(version), "%", "\x01"));
  tag = replaceAll(tag, "%%", "%");
  tag = percentDecoded(replaceAll(tag, "\x01", "%25"));
  // Seven or more hex digits are taken for a commit hash. That includes a tag of digits alone such
  // as "20240102"; the version is then rebuilt from the spec.
  if (tag.size() >= 7 && allOf(tag, isHex)) return "";
  return tag;
}

// Clears the old candidates first, as the helpers only append. A usable tag wins over the spec's
// form and is exact; a tag that already has a "+" part gets no second suffix. The first candidate
// becomes the version shown, which for a pseudo-version is the one at 000000.
void ownModuleVersion(const PackageSpec& spec, std::string_view tag, std::string_view modulePath, ShippedModule& out) {
  out.candidates.clear();
  out.approximateVersion = false;
  if (tag.size() > 1 && tag[0] == 'v' && isGoVersion(tag)) {
    std::string v(tag);
    if (v.find('+') == std::string::npos) v += incompatibleSuffix(v, modulePath);
    out.candidates.push_back(v);
  } else if (spec.form == PackageForm::snapshot) {
    snapshotVersion(spec, modulePath, out);
  } else if (spec.form == PackageForm::forcedPrerelease) {
    forcedPrereleaseVersion(spec, out);
  } else {
    releaseVersion(spec.version, modulePath, out);
  }
  out.version = out.candidates.empty() ? "" : out.candidates.front();
}

std::vector<ShippedModule> modulesFromVendorTxt(std::vector<VendorModule> modules) {
  std::vector<ShippedModule> out;
  out.reserve(modules.size());
  for (auto& m : modules) {
    if (m.packages.empty()) continue;
    ShippedModule s;
    s.role = ModuleRole::bundled;
    // Copied, not moved, because the next line still needs m.path.
    s.module = m.path;
    s.checkPath = std::move(m.path);
    s.version = std::move(m.version);
    s.packages = std::move(m.packages);
    if (!m.replacePath.empty()) {
      // A directory has no version to compare, so the module stays in the list unchecked and
      // without candidates. In the other branch example.com/a => example.com/b v1.0.1 keeps
      // "example.com/a" as module but is checked as example.com/b at v1.0.1.
      if (isDirectoryReplacement(m.replacePath) || m.replaceVersion.empty()) {
        s.replacement = m.replacePath;
        s.version.clear();
        s.checked = false;
      } else {
        s.replacement = m.replacePath + " " + m.replaceVersion;
        s.checkPath = m.replacePath;
        s.version = m.replaceVersion;
      }
    }
    if (s.checked) s.candidates = {s.version};
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.module < b.module; });
  return out;
}

std::vector<ShippedModule> modulesFromLicenceLines(std::string_view specText) {
  std::vector<ShippedModule> out;
  bool inBlock = false;
  for (std::string_view line : split(specText, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!inBlock) {
      // The heading line only switches the block on. The first later line without "# " in front
      // ends it, a bare "#" included.
      inBlock = trimSpace(line) == "# Bundled licences:";
      continue;
    }
    if (!line.starts_with("# ")) break;
    std::string text = replaceAll(std::string(line.substr(2)), "%%", "%");
    size_t colon = text.find(": ");
    // The words are views into text, so they are copied into the module before the next round. A
    // line whose part before ": " is not exactly a path and a version is skipped.
    std::vector<std::string_view> words = splitFields(std::string_view(text).substr(0, colon));
    if (words.size() != 2) continue;
    ShippedModule s;
    s.role = ModuleRole::bundled;
    s.module = s.checkPath = std::string(words[0]);
    s.version = std::string(words[1]);
    s.candidates = {s.version};
    s.packagesKnown = false;
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.module < b.module; });
  return out;
}

Result<ShippedPackage> readShippedPackage(const std::string& dir, const std::string& cacheDir) {
  auto spec = readPackageDir(dir);
  if (!spec) return spec.error();
  ShippedPackage out;
  out.dir = spec->dir;
  out.vendored = spec->vendored;
  // Cuts the last path element. For "/pkg" the slash is at 0, and the max keeps one character, so
  // the parent is "/" and not empty.
  const std::string parent = spec->absoluteDir.substr(0, std::max<size_t>(spec->absoluteDir.rfind('/'), 1));
  ShippedModule own;
  own.role = ModuleRole::own;
  own.allPackages = true;
  auto path = ownModulePath(*spec, parent, cacheDir, own.approximateModule);
  if (!path) return path.error();
  own.module = own.checkPath = *path;
  // own.module is passed as a view while own is being filled. This works because ownModuleVersion
  // writes version, candidates and approximateVersion but leaves module alone.
  ownModuleVersion(*spec, tagFromSource0(source0Of(spec->text), spec->version), own.module, own);
  out.modules.push_back(std::move(own));
  if (spec->vendored) {
    if (auto err = readBundled(*spec, parent, cacheDir, out); !err.ok()) return *err;
  }
  return out;
}

}  // namespace quarnel
