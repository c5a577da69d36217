// Checks that a file holds complete gzip data (zlib), reading it in small
// pieces: memory stays flat whatever the size.
#pragma once

#include <string>

#include "platform/error.h"

namespace quarnel {

/// Inflates the whole file without keeping anything and checks that the
/// gzip data is whole: every member ends with matching checksum and length
/// (bytes after the last member are ignored, as gzip -t ignores them).
/// Errors: "not gzip data: the file is empty", "not gzip data: it begins
/// with %q" (its first bytes), "gzip data cut short after N bytes",
/// "corrupt gzip data: <zlib's reason>", or "open/read <path>: <reason>".
Status checkGzipFile(const std::string& path);

}  // namespace quarnel
