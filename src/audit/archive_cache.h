// One member read out of a compressed tar archive (the vendor archive's
// vendor/modules.txt, the orig tarball's go.mod), and a cache of what was
// read, keyed by the archive's path, size, modification time, inode and
// change time: xz cannot seek, and in a vendor archive made before
// modules.txt became its first member, or in an orig tarball (upstream's
// order), the member may come after nearly everything, so that a first
// read decompresses the whole archive; a later one reads a small file.
// Reading stops at the member.
//
// The cache lives in <user cache directory>/audit/, one file per archive
// and member, written beside its final name and renamed over it. A cache
// that cannot be read or written only costs the time of a first read.
// Safe from several threads: each call touches its own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/tar.h"
#include "platform/error.h"

namespace quarnel {

/// $XDG_CACHE_HOME/quarnel when XDG_CACHE_HOME is an absolute path, else
/// $HOME/.cache/quarnel; "" when neither is set.
std::string userCacheDir();

/// What one archive holds of one member.
struct ArchiveMember {
  bool found = false;
  std::string content;
};

/// How a member is looked for.
enum class MemberSearch {
  first,   ///< the first regular member `wanted` picks
  unique,  ///< the same, read to its end only when it is the archive's
           ///< first regular member; otherwise the whole archive is read
           ///< and a second one (which tar -x would keep) is an error
};

/// The regular member of the archive at `archivePath` (gzip, xz, zstd or
/// plain tar) that `wanted` picks, at most `maxBytes` long, from the cache
/// under `cacheDir` when it holds this archive as it is now ("" for no
/// cache). The archive must be a regular file (opened without blocking and
/// fstat()ed: a FIFO never hangs the run). `member` names what is looked
/// for, in the cache key and the errors. Errors: openRegularFile's,
/// "<format>: <reason>", "tar: <reason>", "<member path>: larger than <n>
/// bytes", "<path>: <member> is in the archive twice (tar would keep the
/// last)".
Result<ArchiveMember> readArchiveMember(const std::string& cacheDir, const std::string& archivePath,
                                        std::string_view member, const TarWanted& wanted, size_t maxBytes,
                                        MemberSearch search = MemberSearch::first);

}  // namespace quarnel
