// Streaming decompression of gzip, xz and zstd (and plain data), told apart
// by their magic bytes: memory stays flat whatever the size of the output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

enum class Compression { none, gzip, xz, zstd };

/// The compression that `head` (the first bytes of a file, six are enough)
/// starts with; `none` for anything that is not a known compressed format,
/// an error naming bzip2, lzip, lz4 and zchunk, which are not read.
Result<Compression> detectCompression(std::string_view head);

/// "gzip", "xz", "zstd" or "uncompressed".
std::string_view compressionName(Compression compression);

/// Receives one piece of data; an error stops the stream and is returned.
using ChunkSink = std::function<Status(std::string_view)>;

/// Reads `fd` to its end in bounded chunks, hands every chunk as read to
/// `onRead` (to hash it, say) and its decompressed content, in bounded
/// chunks, to `onData`. The format comes from the first bytes. Errors:
/// "read <name>: <reason>", "<format>: <reason>" for corrupt or truncated
/// data (concatenated streams are read on), or the sinks' own errors.
Status decompressStream(int fd, const std::string& name, const ChunkSink& onRead, const ChunkSink& onData);

}  // namespace quarnel
