/*
 * Turns the bytes of a file descriptor into decompressed pieces for a sink, using buffers of fixed
 * size. decompressStream picks the format from the first chunk, opens one decoder and then, chunk
 * by chunk, passes the raw bytes to onRead and the decoded ones through feed to onData. Decoder
 * keeps the library state between chunks, so a stream may be cut at any byte. After the last chunk
 * finish tells a complete file from a truncated one. An error from a sink ends the work at once
 * and is returned as it is.
 */
#include "formats/decompress.h"

#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/fs.h"

namespace quarnel {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;
// Decoded data is handed on in pieces this small, so that a reader that
// stops early (at an archive's first member) has the decoder do little
// more than that member's bytes; xz decodes about 30 MB/s where the data
// hardly compresses.
constexpr size_t kOutBytes = 16 * 1024;
// xz files made with the strongest presets need 65 MiB; anything far beyond
// that is not metadata worth reading.
constexpr uint64_t kXzMemoryLimit = 256ull << 20;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// One decoder of the three formats; `ended` is whether the data fed so far
// ends on a complete stream.
struct Decoder {
  Compression kind = Compression::none;
  z_stream gz{};
  bool gzOpen = false;
  lzma_stream xz = LZMA_STREAM_INIT;
  bool xzOpen = false;
  ZSTD_DStream* zstd = nullptr;
  // True before any input, and it stays so for plain data, which lets finish accept that at any
  // length. For gzip it sends the first feed through the restart branch, which resets the fresh
  // decoder.
  bool ended = true;
  std::vector<char> out = std::vector<char>(kOutBytes);

  Decoder() = default;
  // A copy would have the destructor release the same library state twice.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    // The flags are set only after a successful start, so a decoder that failed to open is not
    // ended here.
    if (gzOpen) inflateEnd(&gz);
    if (xzOpen) lzma_end(&xz);
    if (zstd) ZSTD_freeDStream(zstd);
  }
};

Error formatError(Compression kind, std::string_view reason) {
  return makeError(std::string(compressionName(kind)) + ": " + std::string(reason));
}

Status openDecoder(Decoder& d, Compression kind) {
  d.kind = kind;
  switch (kind) {
    case Compression::none:
      return {};
    case Compression::gzip:
      // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer.
      if (inflateInit2(&d.gz, 15 + 16) != Z_OK) return formatError(kind, "cannot start the decoder");
      d.gzOpen = true;
      return {};
    case Compression::xz:
      // With LZMA_CONCATENATED the decoder reads on after a stream's end and reports
      // LZMA_STREAM_END only under LZMA_FINISH, which is why finish has to call runXz once more.
      if (lzma_stream_decoder(&d.xz, kXzMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
        return formatError(kind, "cannot start the decoder");
      }
      d.xzOpen = true;
      return {};
    case Compression::zstd:
      d.zstd = ZSTD_createDStream();
      if (!d.zstd || ZSTD_isError(ZSTD_initDStream(d.zstd))) return formatError(kind, "cannot start the decoder");
      return {};
  }
  return {};
}

Status feedGzip(Decoder& d, std::string_view in, const ChunkSink& onData) {
  // zlib declares its input pointer without const but does not write through it.
  d.gz.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  d.gz.avail_in = static_cast<uInt>(in.size());
  bool more = d.gz.avail_in > 0;
  while (more) {
    if (d.ended) {
      // Reached when a member's end filled the output buffer exactly and used up the input: there
      // is no further member to start.
      if (d.gz.avail_in == 0) break;
      // A further member of a concatenated file starts here.
      if (inflateReset(&d.gz) != Z_OK) return formatError(d.kind, "cannot restart the decoder");
      d.ended = false;
    }
    d.gz.next_out = reinterpret_cast<Bytef*>(d.out.data());
    d.gz.avail_out = static_cast<uInt>(d.out.size());
    uInt before = d.gz.avail_in;
    int rc = inflate(&d.gz, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that this call could make no progress, as when a full buffer asked for
    // another round and nothing was left.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return formatError(d.kind, d.gz.msg ? d.gz.msg : "corrupt data");
    }
    size_t produced = d.out.size() - d.gz.avail_out;
    // Delivered before `rc` is acted on, since the call that reports the end of a stream may also
    // carry its last bytes.
    if (produced > 0) {
      if (Status s = onData(std::string_view(d.out.data(), produced)); !s.ok()) return s;
    }
    if (rc == Z_STREAM_END) {
      d.ended = true;
    } else if (produced == 0 && d.gz.avail_in == before && before > 0) {
      return formatError(d.kind, "corrupt data");
    }
    // A full output buffer may mean that inflate holds more, so another round follows even with
    // the input spent.
    more = d.gz.avail_in > 0 || d.gz.avail_out == 0;
  }
  return {};
}

std::string_view xzReason(lzma_ret rc) {
  switch (rc) {
    case LZMA_MEMLIMIT_ERROR:
      return "the data needs more than 256 MiB of memory to decode";
    case LZMA_FORMAT_ERROR:
      return "not in the xz format";
    case LZMA_OPTIONS_ERROR:
      return "unsupported compression options";
    case LZMA_DATA_ERROR:
      return "compressed data is corrupt";
    case LZMA_BUF_ERROR:
      return "unexpected end of data";
    default:
      return "decoder failed";
  }
}

// Under LZMA_RUN this returns once the input is spent and the output buffer has room left. Under
// LZMA_FINISH it goes on to the end of the stream or an error: on truncated data lzma_code stops
// making progress and answers LZMA_BUF_ERROR.
Status runXz(Decoder& d, std::string_view in, lzma_action action, const ChunkSink& onData) {
  d.xz.next_in = reinterpret_cast<const uint8_t*>(in.data());
  d.xz.avail_in = in.size();
  for (;;) {
    d.xz.next_out = reinterpret_cast<uint8_t*>(d.out.data());
    d.xz.avail_out = d.out.size();
    lzma_ret rc = lzma_code(&d.xz, action);
    size_t produced = d.out.size() - d.xz.avail_out;
    if (produced > 0) {
      if (Status s = onData(std::string_view(d.out.data(), produced)); !s.ok()) return s;
    }
    if (rc == LZMA_STREAM_END) {
      d.ended = true;
      return {};
    }
    if (rc != LZMA_OK) return formatError(d.kind, xzReason(rc));
    d.ended = false;
    if (action == LZMA_RUN && d.xz.avail_in == 0 && d.xz.avail_out > 0) return {};
  }
}

// Concatenated frames need no restart here, as ZSTD_decompressStream begins the next frame by
// itself.
Status feedZstd(Decoder& d, std::string_view in, const ChunkSink& onData) {
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  for (;;) {
    ZSTD_outBuffer output{d.out.data(), d.out.size(), 0};
    size_t consumedBefore = input.pos;
    size_t rc = ZSTD_decompressStream(d.zstd, &output, &input);
    if (ZSTD_isError(rc)) return formatError(d.kind, ZSTD_getErrorName(rc));
    if (output.pos > 0) {
      if (Status s = onData(std::string_view(d.out.data(), output.pos)); !s.ok()) return s;
    }
    // 0: a frame is complete and flushed. A call that did nothing (after a
    // frame's end filled the buffer exactly) asks for the next frame's header.
    if (output.pos > 0 || input.pos > consumedBefore) d.ended = rc == 0;
    // If the buffer came back full, the decoder may still hold output, so spent input alone does
    // not end the loop.
    if (input.pos == input.size && output.pos < output.size) return {};
  }
}

Status feed(Decoder& d, std::string_view in, const ChunkSink& onData) {
  switch (d.kind) {
    case Compression::none:
      return onData(in);
    case Compression::gzip:
      return feedGzip(d, in, onData);
    case Compression::xz:
      return runXz(d, in, LZMA_RUN, onData);
    case Compression::zstd:
      return feedZstd(d, in, onData);
  }
  return {};
}

// For xz this can still hand data to onData. The other formats have delivered theirs, and `ended`
// tells whether the last stream was complete.
Status finish(Decoder& d, const ChunkSink& onData) {
  if (d.kind == Compression::xz) return runXz(d, {}, LZMA_FINISH, onData);
  if (!d.ended) return formatError(d.kind, "unexpected end of data");
  return {};
}

}  // namespace

Result<Compression> detectCompression(std::string_view head) {
  if (startsWith(head, "\x1f\x8b")) return Compression::gzip;
  // The literal is split because the 7 would otherwise be read as part of the hex escape. The
  // length is given because the prefix contains a NUL, at which a plain literal would be cut off.
  if (startsWith(head, std::string_view("\xfd" "7zXZ\0", 6))) return Compression::xz;
  if (startsWith(head, "\x28\xb5\x2f\xfd")) return Compression::zstd;
  if (startsWith(head, "BZh")) return makeError("bzip2 compression is not supported");
  if (startsWith(head, "LZIP")) return makeError("lzip compression is not supported");
  if (startsWith(head, "\x04\x22\x4d\x18")) return makeError("lz4 compression is not supported");
  if (startsWith(head, std::string_view("\0ZCK1", 5)) || startsWith(head, std::string_view("\0ZHR01", 6))) {
    return makeError("zchunk compression is not supported");
  }
  return Compression::none;
}

std::string_view compressionName(Compression compression) {
  switch (compression) {
    case Compression::none:
      return "uncompressed";
    case Compression::gzip:
      return "gzip";
    case Compression::xz:
      return "xz";
    case Compression::zstd:
      return "zstd";
  }
  return "";
}

// An empty file counts as uncompressed and succeeds without either sink being called. If onData
// stops the stream early, onRead has not seen the rest, so a hash made there covers the whole file
// only when this returns success.
Status decompressStream(int fd, const std::string& name, const ChunkSink& onRead, const ChunkSink& onData) {
  std::vector<char> buf(kChunkBytes);
  Result<size_t> got = readFull(fd, name, buf.data(), buf.size());
  if (!got) return got.error();
  std::string_view chunk(buf.data(), *got);
  Result<Compression> kind = detectCompression(chunk);
  if (!kind) return kind.error();
  Decoder decoder;
  if (Status s = openDecoder(decoder, *kind); !s.ok()) return s;
  while (!chunk.empty()) {
    // Called before decoding, so onRead also gets the chunk in which the decoder then fails.
    if (Status s = onRead(chunk); !s.ok()) return s;
    if (Status s = feed(decoder, chunk, onData); !s.ok()) return s;
    got = readFull(fd, name, buf.data(), buf.size());
    if (!got) return got.error();
    chunk = std::string_view(buf.data(), *got);
  }
  return finish(decoder, onData);
}

}  // namespace quarnel
