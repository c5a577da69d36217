/*
 * Runs small files through decompressStream and checks what its two callbacks receive: the first
 * gets the bytes as they are read, the second the decompressed output. The helpers compress text
 * in memory with each library's one-shot encoder; decodeFile writes the result to a temporary
 * file, opens it and gathers both byte streams together with the returned status. The tests
 * compare that record with the source text, stop a large stream from the output callback, and
 * match the error messages for damaged or unsupported input.
 */
#include "formats/decompress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "test_support.h"

namespace quarnel {
namespace {

// The buffer starts at liblzma's worst-case size for a single call, so the encoder cannot run out
// of room. `used` is a write position that the encoder reads as well as advances: it must start at
// 0 and ends as the real length.
std::string xzOf(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t used = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                    data.size(), reinterpret_cast<uint8_t*>(out.data()), &used, out.size()),
            LZMA_OK);
  out.resize(used);
  return out;
}

std::string zstdOf(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  // ZSTD_compress returns the size or an error code in the same size_t, so the value means a
  // length only once ZSTD_isError has ruled out the other.
  size_t used = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  EXPECT_FALSE(ZSTD_isError(used));
  out.resize(used);
  return out;
}

// Text that compresses well but not to nothing.
std::string sampleText(size_t bytes) {
  std::string text;
  // The running number makes each line differ. The loop may overshoot by part of a line, and the
  // resize then cuts to the exact size, so the last line can be incomplete.
  for (size_t i = 0; text.size() < bytes; ++i) text += "<rpm:entry name=\"go(example.com/m" + std::to_string(i) + ")\"/>\n";
  text.resize(bytes);
  return text;
}

struct Decoded {
  Status status;
  std::string data;
  std::string read;
  size_t largestChunk = 0;
};

Decoded decodeFile(const std::string& content) {
  test::TempDir dir("quarnel-decompress");
  std::string path = dir.path + "/data";
  test::writeFile(path, content);
  Result<UniqueFd> fd = openRead(path);
  EXPECT_TRUE(fd.ok());
  Decoded d;
  // The status is stored, not asserted, so that tests of damaged input can examine it. Both
  // callbacks return an empty Status, which means success and lets the stream go on.
  d.status = decompressStream(
      fd->fd, "data",
      [&](std::string_view chunk) -> Status {
        d.read.append(chunk);
        return {};
      },
      [&](std::string_view chunk) -> Status {
        d.largestChunk = std::max(d.largestChunk, chunk.size());
        d.data.append(chunk);
        return {};
      });
  return d;
}

struct Format {
  std::string name;
  // A plain function pointer: the lambdas in formats() convert to it because they capture nothing.
  std::string (*compress)(const std::string&);
};

// The uncompressed entry returns its input, so plain files are held to the same checks as the
// compressed ones.
const std::vector<Format>& formats() {
  static const std::vector<Format> all = {{"gzip", [](const std::string& s) { return test::gzipOf(s); }},
                                          {"xz", xzOf},
                                          {"zstd", zstdOf},
                                          {"uncompressed", [](const std::string& s) { return s; }}};
  return all;
}

// Each format, told by its magic bytes, comes out whole, in bounded chunks,
// and what was read is exactly the file; concatenated streams are read on.
// (3 MiB is a whole number of output chunks: the end of a stream fills the
// last one exactly.)
TEST(Decompress, EachFormatWholeInBoundedChunks) {
  // 3 << 20 is 3145728 bytes, exactly 48 chunks of 65536.
  const std::string text = sampleText(3 << 20);
  for (const Format& f : formats()) {
    SCOPED_TRACE(f.name);
    std::string file = f.compress(text);
    Decoded d = decodeFile(file);
    ASSERT_TRUE(d.status.ok()) << d.status->message();
    EXPECT_TRUE(d.data == text);
    EXPECT_TRUE(d.read == file);
    EXPECT_LE(d.largestChunk, 64u * 1024);

    // For the uncompressed format this is just a longer file, so the same expectation holds.
    Decoded twice = decodeFile(file + f.compress("and more\n"));
    ASSERT_TRUE(twice.status.ok()) << twice.status->message();
    EXPECT_TRUE(twice.data == text + "and more\n");
  }
}

// Output far larger than the input (a decompression bomb) still comes in
// bounded chunks, and a sink's error stops the stream at once.
TEST(Decompress, BombStreamsAndSinkErrorStops) {
  // 32 MiB needs at least 512 chunks of 64 KiB, so the 100th call below comes well before the end
  // of the data.
  const std::string zeros(32 << 20, '\0');
  for (const Format& f : formats()) {
    // An uncompressed file is as large as its output and would fail the size check below.
    if (f.name == "uncompressed") continue;
    SCOPED_TRACE(f.name);
    std::string file = f.compress(zeros);
    ASSERT_LT(file.size(), 2u << 20);
    test::TempDir dir("quarnel-decompress");
    test::writeFile(dir.path + "/bomb", file);
    Result<UniqueFd> fd = openRead(dir.path + "/bomb");
    ASSERT_TRUE(fd.ok());
    size_t total = 0;
    size_t calls = 0;
    Status s = decompressStream(
        fd->fd, "bomb", [](std::string_view) -> Status { return {}; },
        [&](std::string_view chunk) -> Status {
          total += chunk.size();
          // This message differs from "enough", so a single oversized chunk shows up in the
          // message check after the call.
          if (chunk.size() > 64 * 1024) return makeError("chunk too large");
          if (++calls == 100) return makeError("enough");
          return {};
        });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s->message(), "enough");
    // 100 chunks of 64 KiB are 6553600 bytes, about a fifth of the data. Full chunks delivered
    // after the error would push the total past this.
    EXPECT_LE(total, 100u * 64 * 1024);
  }
}

TEST(Decompress, DamagedAndUnsupportedData) {
  const std::string text = sampleText(200000);
  struct Case {
    std::string name;
    std::string file;
    std::string error;
  };
  std::string gz = test::gzipOf(text);
  std::string xz = xzOf(text);
  std::string zst = zstdOf(text);
  std::string badGz = gz;
  // XOR with a nonzero value is certain to change the byte, whatever it was.
  badGz[badGz.size() / 2] ^= 0x55;
  std::string badXz = xz;
  badXz[badXz.size() / 2] ^= 0x55;
  // The zchunk magic starts with a NUL, hence the explicit length 5. In the last case the decoder
  // takes the bytes after a finished gzip member for another header, so trailing garbage is an
  // error.
  const std::vector<Case> cases = {
      {"truncated gzip", gz.substr(0, gz.size() / 2), "gzip: unexpected end of data"},
      {"truncated xz", xz.substr(0, xz.size() / 2), "xz: unexpected end of data"},
      {"truncated zstd", zst.substr(0, zst.size() / 2), "zstd: unexpected end of data"},
      {"damaged xz", badXz, "xz: compressed data is corrupt"},
      {"bzip2", "BZh91AY&SY", "bzip2 compression is not supported"},
      {"zchunk", std::string("\0ZCK1", 5) + "rest", "zchunk compression is not supported"},
      {"gzip then garbage", gz + "garbage", "gzip: incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decodeFile(c.file);
    ASSERT_FALSE(d.status.ok());
    EXPECT_EQ(d.status->message(), c.error);
  }
  // The changed byte may surface as an invalid code, a bad distance or a checksum mismatch,
  // depending on the data, so only the prefix of the message is fixed.
  Decoded damaged = decodeFile(badGz);
  ASSERT_FALSE(damaged.status.ok());
  EXPECT_TRUE(damaged.status->message().starts_with("gzip: ")) << damaged.status->message();
}

}  // namespace
}  // namespace quarnel
