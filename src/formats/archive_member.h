// One member read out of a compressed tar archive (gzip, xz, zstd or
// plain tar), the decompression stopped as soon as it is read. Safe from
// several threads: each call reads its own file.
#pragma once

#include <string>

#include "formats/tar.h"
#include "platform/error.h"

namespace quarnel {

/// What one archive holds of one member.
struct ArchiveMemberRead {
  bool found = false;
  std::string content;
};

/// Decompresses the archive open on `fd` (named `path`) into `reader`
/// until the reader is done or the archive ends. Errors: the
/// decompression's and the reader's, each naming `path`.
Status feedArchive(int fd, const std::string& path, TarReader& reader);

/// The first regular member of the archive at `path` that `wanted` picks,
/// at most `maxBytes` long. Errors: "open <path>: ...", "<path>: <format>:
/// <reason>", "<path>: tar: <reason>", "<path>: <member path>: larger than
/// <n> bytes".
Result<ArchiveMemberRead> readMemberOfArchive(const std::string& path, const TarWanted& wanted, size_t maxBytes);

}  // namespace quarnel
