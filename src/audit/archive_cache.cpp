/*
 * Looks one member up in a tar archive and keeps the answer in a small file, so that a later call
 * need not decompress the archive again. readArchiveMember opens the archive first and takes the
 * key from the FileInfo that came with that descriptor, then tries readCached, then streams the
 * archive through a TarReader and hands the result to writeCached. The name of the cache file
 * depends on path and member alone, while the key at its start says which state of the archive it
 * describes, so a changed archive replaces its old file instead of adding one.
 */
#include "audit/archive_cache.h"

#include <cstdlib>

#include "formats/archive_member.h"
#include "formats/sha256.h"
#include "platform/format.h"
#include "platform/fs.h"

namespace quarnel {

namespace {

constexpr std::string_view kCacheMagic = "quarnel audit archive cache 2\n";

// The first lines of a cache file: what the archive must still be. The
// inode and the change time catch a same-size replacement whose
// modification time was set back (utime cannot set st_ctim).
std::string cacheKey(const std::string& path, std::string_view member, const FileInfo& info, MemberSearch search) {
  // The search mode is part of the key because an answer found with `first` says nothing about a
  // second member. Both modes share one file name and replace each other's answer.
  return fmt::format("{}{}\n{}\n{}\n{}\n{} {} {}\n{}\n", kCacheMagic, path, member, info.size, info.mtimeNs,
                     info.device, info.inode, info.ctimeNs, search == MemberSearch::first ? "first" : "unique");
}

std::string cacheFile(const std::string& cacheDir, const std::string& path, std::string_view member) {
  // The NUL keeps the two parts apart: "a" with "bc" and "ab" with "c" hash differently.
  return joinPath(joinPath(cacheDir, "audit"), sha256Hex(path + '\0' + std::string(member)));
}

std::optional<ArchiveMember> readCached(const std::string& file, const std::string& key, size_t maxBytes) {
  auto text = readFileUpTo(file, key.size() + 2 + maxBytes);
  // compare() clamps to the text's length, so a file shorter than the key is unequal; the size
  // test then covers the two characters read below.
  if (!text || text->compare(0, key.size(), key) != 0 || text->size() < key.size() + 2) return std::nullopt;
  char found = (*text)[key.size()];
  if ((found != '0' && found != '1') || (*text)[key.size() + 1] != '\n') return std::nullopt;
  return ArchiveMember{found == '1', text->substr(key.size() + 2)};
}

// Best effort: a cache that cannot be written is read again next time.
void writeCached(const std::string& file, const std::string& key, const ArchiveMember& member) {
  // For /h/.cache/quarnel/audit/abc this makes /h/.cache, then quarnel, then audit: outermost
  // first, as a directory needs its parent.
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

Result<ArchiveMember> readFromArchive(const std::string& path, int fd, std::string_view member,
                                     const TarWanted& wanted, size_t maxBytes, MemberSearch search) {
  ArchiveMember out;
  size_t regular = 0;  // regular members seen
  bool wantedFirst = false, second = false;
  TarReader reader(
      [&](std::string_view name) {
        const bool w = wanted(name);
        if (regular++ == 0) wantedFirst = w;
        return w;
      },
      [&](std::string_view, std::string_view content) {
        // Returning false ends the reading. The first match stays in `out`; a second one just sets
        // the flag that becomes the error below.
        if (out.found) {
          second = true;
          return false;
        }
        out.found = true;
        out.content = std::string(content);
        // Read on for a second one unless the member leads the archive.
        return search == MemberSearch::unique && !wantedFirst;
      },
      maxBytes);
  if (auto err = feedArchive(fd, path, reader); !err.ok()) return *err;
  if (second) return makeError(fmt::format("{}: {} is in the archive twice (tar would keep the last)", path, member));
  return out;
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
                                        std::string_view member, const TarWanted& wanted, size_t maxBytes,
                                        MemberSearch search) {
  auto opened = openRegularFile(archivePath);
  if (!opened) return opened.error();
  const std::string key = cacheKey(archivePath, member, opened->info, search);
  const std::string file = cacheDir.empty() ? "" : cacheFile(cacheDir, archivePath, member);
  if (!file.empty()) {
    if (auto cached = readCached(file, key, maxBytes)) return *cached;
  }
  auto read = readFromArchive(archivePath, opened->fd.fd, member, wanted, maxBytes, search);
  // An answer of "not found" is stored too; an error is not, so the next call tries the archive
  // again.
  if (read && !file.empty()) writeCached(file, key, *read);
  return read;
}

}  // namespace quarnel
