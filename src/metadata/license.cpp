#include "metadata/license.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>

#include "metadata/license_match.h"
#include "platform/format.h"
#include "platform/fs.h"

namespace quarnel {

namespace {

// READMEs larger than this are not searched for dual-licence wording.
constexpr size_t kMaxReadmeBytes = 1024 * 1024;

bool isGnuLicense(std::string_view id) {
  return id.starts_with("GPL-") || id.starts_with("LGPL-") || id.starts_with("AGPL-");
}

// The file's content when it is a regular file (not a link) of at most
// `maxBytes`; nothing otherwise.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
  auto info = statPath(path, false);
  if (!info || info->kind != EntryKind::regular || info->size < 0 ||
      static_cast<uint64_t>(info->size) > maxBytes) {
    return std::nullopt;
  }
  auto content = readFileUpTo(path, maxBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

}  // namespace

bool hasCodeExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 21> kCode = {
      "c",   "cc",   "cpp", "go",   "h",   "html", "js",   "json", "mod", "proto", "py",
      "rs",  "s",    "sh",  "sum",  "tmpl", "toml", "tpl", "xml",  "yaml", "yml"};
  const std::string extension = toLowerAscii(name.substr(dot + 1));
  return std::find(kCode.begin(), kCode.end(), extension) != kCode.end();
}

bool isReadmeFileName(std::string_view name) {
  return toLowerAscii(name).starts_with("readme") && !hasCodeExtension(name);
}

bool isLicenseFileName(std::string_view name) {
  std::string lower = toLowerAscii(name);
  if (hasCodeExtension(lower)) return false;
  for (std::string_view stem : {"unlicense", "license", "licence", "copying"}) {
    if (!lower.starts_with(stem)) continue;
    std::string_view rest = std::string_view(lower).substr(stem.size());
    // Names of plain characters only: they are written into the log.
    bool plain = std::all_of(rest.begin(), rest.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
    return plain && (rest.empty() || rest[0] == '.' || rest[0] == '-' || rest[0] == '_');
  }
  return false;
}

namespace {

// The licence from the entries `names` of a directory's root (sorted);
// `read` gives the content of one when it is a regular file of at most the
// given size, nothing otherwise.
template <typename Read>
DetectedLicense detectLicenseAmong(const std::vector<std::string>& names, Read read) {
  std::set<std::string> ids;
  std::vector<std::string> files;
  size_t choices = 0;
  size_t laterVersions = 0;
  size_t licenseFiles = 0;
  for (const std::string& name : names) {
    bool license = isLicenseFileName(name);
    if (!license && !isReadmeFileName(name)) continue;
    if (license && ++licenseFiles > kMaxLicenseFiles) return {};
    std::optional<std::string> content = read(name, license ? kMaxLicenseFileBytes : kMaxReadmeBytes);
    if (!content) continue;
    if (!license) {
      LicenseOffers offers = licenseOffers(*content);
      choices += offers.choices;
      laterVersions += offers.laterVersions;
      continue;
    }
    LicenseTextMatch match = matchLicenseFileText(*content);
    if (!match.hasWords) continue;
    if (match.ids.empty()) {
      // A short note that offers the other files' licences to choose from
      // names no licence of its own; any other text is one we cannot name.
      if (!match.offersChoice) return {};
      ++choices;
      continue;
    }
    if (match.offersChoice) ++choices;
    if (match.offersLaterVersion) ++laterVersions;
    ids.insert(match.ids.begin(), match.ids.end());
    files.push_back(name);
  }
  if (ids.empty()) return {};
  // The Lesser GPL 3.0 is the GPL 3.0 with extra permissions and ships with it.
  if (ids.contains("LGPL-3.0-only")) ids.erase("GPL-3.0-only");
  std::string expression;
  for (const std::string& raw : ids) {
    std::string id = raw;
    if (laterVersions > 0 && isGnuLicense(id) && id.ends_with("-only")) {
      id = id.substr(0, id.size() - 5) + "-or-later";
    }
    if (!expression.empty()) expression += choices > 0 ? " OR " : " AND ";
    expression += id;
  }
  return DetectedLicense{expression, joinedWithAnd(files)};
}

}  // namespace

DetectedLicense detectLicense(const std::string& dir) {
  auto names = listDir(dir);
  if (!names) return {};
  return detectLicenseAmong(*names, [&dir](const std::string& name, size_t maxBytes) {
    return readRegularFile(joinPath(dir, name), maxBytes);
  });
}

DetectedLicense detectLicense(const std::string& dir, const std::vector<RootEntry>& root) {
  std::vector<std::string> names;
  names.reserve(root.size());
  for (const RootEntry& entry : root) names.push_back(entry.name);
  return detectLicenseAmong(names, [&](const std::string& name, size_t maxBytes) -> std::optional<std::string> {
    auto entry = std::lower_bound(root.begin(), root.end(), name,
                                  [](const RootEntry& e, const std::string& n) { return e.name < n; });
    if (entry == root.end() || entry->name != name || entry->kind != EntryKind::regular) return std::nullopt;
    auto content = readFileUpTo(joinPath(dir, name), maxBytes);  // its bound is the size check
    if (!content) return std::nullopt;
    return std::move(*content);
  });
}

}  // namespace quarnel
