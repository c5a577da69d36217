#include "spec/package_dir.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/format.h"
#include "platform/fs.h"

namespace quarnel {

namespace {

// A spec file of a few hundred lines is some kilobytes; anything beyond
// this is not one quarnel wrote.
constexpr size_t kMaxSpecBytes = 4 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of a "%define <name> <value>" line, or nothing.
std::optional<std::string_view> defineValue(std::string_view line, std::string_view name) {
  constexpr std::string_view define = "%define";
  if (!line.starts_with(define)) return std::nullopt;
  line.remove_prefix(define.size());
  if (line.empty() || !isBlank(line[0])) return std::nullopt;
  while (!line.empty() && isBlank(line[0])) line.remove_prefix(1);
  if (!line.starts_with(name)) return std::nullopt;
  line.remove_prefix(name.size());
  if (line.empty() || !isBlank(line[0])) return std::nullopt;
  return trimSpace(line);
}

std::string undoublePercent(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> tagValue(std::string_view line, std::string_view tag) {
  if (line.size() <= tag.size() || line[tag.size()] != ':') return std::nullopt;
  if (toLowerAscii(line.substr(0, tag.size())) != toLowerAscii(tag)) return std::nullopt;
  return trimSpace(line.substr(tag.size() + 1));
}

bool isSectionLine(std::string_view line) {
  static constexpr std::array<std::string_view, 26> kSections = {
      "%package", "%description", "%prep", "%generate_buildrequires", "%conf", "%build", "%install",
      "%check", "%clean", "%files", "%changelog", "%pre", "%post", "%preun", "%postun", "%pretrans",
      "%posttrans", "%preuntrans", "%postuntrans", "%verifyscript", "%triggerprein", "%triggerin",
      "%triggerun", "%triggerpostun", "%sourcelist", "%patchlist"};
  for (std::string_view s : kSections) {
    if (line.starts_with(s) && (line.size() == s.size() || isBlank(line[s.size()]))) return true;
  }
  return line.starts_with("%filetrigger") || line.starts_with("%transfiletrigger");
}

std::string packageDirName(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

Status parsePackageSpec(PackageSpec& spec) {
  bool haveVersion = false;
  for (std::string_view line : split(spec.text, '\n')) {
    if (isSectionLine(line)) break;
    if (auto v = defineValue(line, "go_import_path")) {
      spec.gopkg = std::string(*v);
    } else if (auto v = defineValue(line, "commit_id")) {
      spec.commitId = std::string(*v);
    } else if (auto v = tagValue(line, "Version"); v && !haveVersion) {
      spec.version = undoublePercent(*v);
      haveVersion = true;
    } else if (auto v = tagValue(line, "Name")) {
      spec.packageName = std::string(*v);
    } else if (auto v = tagValue(line, "Source1")) {
      spec.source1 = std::string(*v);
    }
  }
  if (spec.gopkg.empty()) return makeError(std::string(kNotPackageDirectory));
  if (!haveVersion) return makeError("no Version line");
  spec.vendored = spec.source1.ends_with(".vendor.tar.xz");
  if (!spec.commitId.empty() || spec.version.starts_with("0.git")) {
    spec.form = PackageForm::snapshot;
  } else if (!prereleaseCommit(spec.version).empty()) {
    spec.form = PackageForm::forcedPrerelease;
  }
  return std::nullopt;
}

Result<PackageSpec> readPackageDir(std::string_view dir) {
  PackageSpec spec;
  spec.dir = packageDirName(dir);
  // "." and "../x/.." name their directory only once made absolute.
  spec.absoluteDir = spec.dir;
  if (!spec.absoluteDir.starts_with('/')) {
    auto cwd = currentDir();
    if (!cwd) return wrap("get cwd", cwd.error());
    spec.absoluteDir = joinPath(*cwd, spec.absoluteDir);
  }
  spec.absoluteDir = cleanPath(spec.absoluteDir);
  size_t slash = spec.absoluteDir.rfind('/');
  spec.name = slash == std::string::npos ? spec.absoluteDir : spec.absoluteDir.substr(slash + 1);
  if (spec.name.empty()) return makeError(std::string(kNotPackageDirectory));
  spec.specPath = joinPath(spec.dir, spec.name + ".spec");
  auto info = statPath(spec.specPath);
  if (!info || info->kind != EntryKind::regular) return makeError(std::string(kNotPackageDirectory));
  auto text = readFileUpTo(spec.specPath, kMaxSpecBytes);
  if (!text) return makeError(std::string(kNotPackageDirectory));
  spec.text = std::move(*text);
  if (auto err = parsePackageSpec(spec)) return *err;
  return spec;
}

}  // namespace quarnel
