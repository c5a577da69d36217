// The vendor archive: a reproducible tar of what pack -vendor bundles,
// compressed by xz's multi-threaded encoder at fixed settings
// (source/tar_xz.h). vendor/modules.txt is its first member, so that a
// reader looking for it (audit) stops after the first block instead of
// decompressing every module tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// The archive's member names below `dir`, in the order they are stored:
/// "vendor/modules.txt" first (when it is a file there), then each of
/// `roots` and everything below it, each directory before its entries and
/// these in byte order of their names; symbolic links are members, never
/// followed. Errors: "open <dir>: <reason>", "lstat <path>: <reason>".
Result<std::vector<std::string>> vendorArchiveMembers(const std::string& dir, const std::vector<std::string>& roots);

/// Writes the archive of vendorArchiveMembers(dir, roots) into `output`:
/// owner and group 0, modes u=rwX,go=rX, every time `mtime` (seconds since
/// the epoch), TAR_OPTIONS, XZ_OPT and XZ_DEFAULTS without effect, the
/// member list in `listFile` (made, then removed). Errors: those of
/// vendorArchiveMembers, "write <listFile>: ...", then writeTarXz's
/// ("tar: <cause>", "xz: <cause>", errInterrupted).
Status writeVendorArchive(const std::string& dir, const std::vector<std::string>& roots, int64_t mtime,
                          const std::string& listFile, const std::string& output);

}  // namespace quarnel
