#include "formats/gzip.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/format.h"
#include "platform/fs.h"

namespace quarnel {
namespace {

constexpr size_t kChunk = 256 * 1024;
// How much of a file that is not gzip data its error message shows.
constexpr size_t kShownBytes = 32;

bool hasGzipMagic(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
         static_cast<unsigned char>(data[1]) == 0x8b;
}

// The inflate state, ended on every way out.
struct Inflater {
  z_stream z{};
  bool ready = false;
  Inflater() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }  // 16: gzip wrapper only
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

Status checkGzipFile(const std::string& path) {
  auto file = openRead(path);
  if (!file) return file.error();
  Inflater inflater;
  if (!inflater.ready) return makeError("corrupt gzip data: cannot start zlib");
  z_stream& z = inflater.z;
  std::vector<unsigned char> in(kChunk);
  std::vector<unsigned char> out(kChunk);
  uint64_t total = 0;
  bool inMember = false;  // a member has begun and not yet ended
  while (true) {
    Result<size_t> got = readFull(file->fd, path, reinterpret_cast<char*>(in.data()), in.size());
    if (!got) return got.error();
    const size_t n = *got;
    if (n == 0) break;
    if (total == 0) {
      std::string_view head(reinterpret_cast<const char*>(in.data()), static_cast<size_t>(n));
      if (!hasGzipMagic(head)) return makeError("not gzip data: it begins with " + quote(head.substr(0, kShownBytes)));
    }
    total += static_cast<uint64_t>(n);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    while (z.avail_in > 0) {
      if (!inMember) {
        // What follows a complete member is another member or ignored.
        std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
        if (!hasGzipMagic(rest) && !(rest.size() == 1 && static_cast<unsigned char>(rest[0]) == 0x1f)) {
          return std::nullopt;
        }
        inMember = true;
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        inMember = false;
        inflateReset(&z);
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return makeError(std::string("corrupt gzip data: ") + (z.msg ? z.msg : "inflate failed"));
      }
    }
  }
  if (total == 0) return makeError("not gzip data: the file is empty");
  if (inMember) return makeError("gzip data cut short after " + std::to_string(total) + " bytes");
  return std::nullopt;
}

}  // namespace quarnel
