#include "audit/archive_cache.h"

#include <cstdlib>

#include "formats/sha256.h"
#include "platform/format.h"
#include "platform/fs.h"

namespace quarnel {

namespace {

constexpr std::string_view kCacheMagic = "quarnel audit archive cache 1\n";

// The first lines of a cache file: what the archive must still be.
std::string cacheKey(const std::string& path, std::string_view member, const FileInfo& info) {
  return fmt::format("{}{}\n{}\n{}\n{}\n", kCacheMagic, path, member, info.size, info.mtimeNs);
}

std::string cacheFile(const std::string& cacheDir, const std::string& path, std::string_view member) {
  return joinPath(joinPath(cacheDir, "audit"), sha256Hex(path + '\0' + std::string(member)));
}

std::optional<ArchiveMember> readCached(const std::string& file, const std::string& key, size_t maxBytes) {
  auto text = readFileUpTo(file, key.size() + 2 + maxBytes);
  if (!text || text->compare(0, key.size(), key) != 0 || text->size() < key.size() + 2) return std::nullopt;
  char found = (*text)[key.size()];
  if ((found != '0' && found != '1') || (*text)[key.size() + 1] != '\n') return std::nullopt;
  return ArchiveMember{found == '1', text->substr(key.size() + 2)};
}

// Best effort: a cache that cannot be written is read again next time.
void writeCached(const std::string& file, const std::string& key, const ArchiveMember& member) {
  const std::string dir = file.substr(0, file.rfind('/'));
  std::string parent = dir.substr(0, dir.rfind('/'));
  makeDir(parent.substr(0, parent.rfind('/')), 0700).ignore();
  makeDir(parent, 0700).ignore();
  makeDir(dir, 0700).ignore();
  auto temp = makeTempFileIn(dir);
  if (!temp) return;
  bool written = false;
  if (auto out = createTruncate(*temp, 0600); out) {
    std::string text = key + (member.found ? "1\n" : "0\n") + member.content;
    written = writeAll(out->fd, *temp, text).ok() && out->close(*temp).ok();
  }
  if (!written || !renamePath(*temp, file).ok()) removeFile(*temp).ignore();
}

}  // namespace

std::string userCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    return joinPath(xdg, "quarnel");
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return joinPath(joinPath(home, ".cache"), "quarnel");
  }
  return "";
}

Result<ArchiveMember> readArchiveMember(const std::string& cacheDir, const std::string& archivePath,
                                        std::string_view member, const TarWanted& wanted, size_t maxBytes) {
  auto info = statPath(archivePath);
  if (!info) return info.error();
  const std::string key = cacheKey(archivePath, member, *info);
  const std::string file = cacheDir.empty() ? "" : cacheFile(cacheDir, archivePath, member);
  if (!file.empty()) {
    if (auto cached = readCached(file, key, maxBytes)) return *cached;
  }
  auto read = readMemberOfArchive(archivePath, wanted, maxBytes);
  if (read && !file.empty()) writeCached(file, key, *read);
  return read;
}

}  // namespace quarnel
