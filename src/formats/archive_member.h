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

/// The first regular member of the archive at `path` that `wanted` picks,
/// at most `maxBytes` long. Errors: "open <path>: ...", "<path>: <format>:
/// <reason>", "<path>: tar: <reason>", "<path>: <member path>: larger than
/// <n> bytes".
Result<ArchiveMemberRead> readMemberOfArchive(const std::string& path, const TarWanted& wanted, size_t maxBytes);

}  // namespace quarnel
