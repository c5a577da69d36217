// Benchmark of the download step of a release (not a test: it prints
// numbers). A gzip archive of pseudo Go source (about 25 MB, compressed
// about as well as a real tarball) is served as GitHub's release archive on
// the hermetic test network; then tarballFromHoster (archive URL, request,
// streaming into the temporary file, the gzip check) runs in this process,
// several times, and the fastest and the median wall times are printed.
// Usage: download_bench [megabytes of archive] [runs]   (default: 25 9)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "source/tarball.h"
#include "platform/fs.h"
#include "testnet.h"
#include "testnet_bench.h"

namespace {

// Lines of Go-like text from a small vocabulary, so that gzip packs them
// about four to one, as it does a real module's source.
std::string sourceText(size_t bytes) {
  static const char* const words[] = {"func",   "return", "if",     "err",    "!=",      "nil",   "{",
                                      "}",      "for",    "range",  "string", "int",     ":=",    "ctx",
                                      "value",  "struct", "type",   "package", "import", "fmt.Errorf(",
                                      "\"%w\",", "len(",  ")",      "var",    "buf",     "[]byte", "case",
                                      "switch", "default:", "go",   "defer",  "Close()", "options", "name"};
  std::string out;
  out.reserve(bytes + 128);
  uint32_t x = 12345;
  while (out.size() < bytes) {
    x = x * 1103515245u + 12345u;
    const size_t count = 3 + (x >> 28);
    out.append(1 + ((x >> 20) & 7), '\t');
    for (size_t i = 0; i < count; ++i) {
      x = x * 1103515245u + 12345u;
      out += words[(x >> 16) % std::size(words)];
      out += ' ';
      if (((x >> 8) & 31) == 0) out += std::to_string(x & 0xffff);
    }
    out += '\n';
  }
  return out;
}

// One gzip member of at least `compressedBytes`, written to `path`;
// returns the size of the data it holds.
size_t writeArchive(const std::string& path, size_t compressedBytes) {
  std::string text = sourceText(8 << 20);
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  std::vector<unsigned char> buf(1 << 20);
  auto drain = [&](int flush) {
    int rc;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (flush == Z_FINISH ? rc != Z_STREAM_END : z.avail_in > 0 || z.avail_out == 0);
  };
  uint32_t salt = 1;
  size_t inflated = 0;
  while (out.size() < compressedBytes) {
    // Each round changes the text a little, so that it does not repeat
    // within the window and compress better than source would.
    for (size_t i = 0; i < text.size(); i += 4096) text[i] = static_cast<char>('a' + (salt++ % 26));
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    drain(Z_NO_FLUSH);
    inflated += text.size();
  }
  drain(Z_FINISH);
  deflateEnd(&z);
  testnet::writeFile(path, out);
  return inflated;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::startTestnet("download_bench")) return 1;
  const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 25;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 9;

  const std::string dir = testnet::makeTempDir();
  const std::string archive = dir + "/archive.tar.gz";
  const size_t inflated = writeArchive(archive, megabytes << 20);
  const auto archiveBytes = quarnel::statPath(archive)->size;
  testnet::serve("github.com", "/quarnel-bench/big/archive/v1.0.0.tar.gz",
                 testnet::Response{.contentType = "application/x-gzip", .bodyFile = archive});

  quarnel::upstream u;
  u.rr = std::make_shared<const quarnel::RepoRoot>(
      quarnel::RepoRoot{&quarnel::gitVcs(), "https://github.com/quarnel-bench/big", "github.com/quarnel-bench/big"});
  u.tag = "v1.0.0";
  u.compression = quarnel::TarballCompression::gz;
  u.tarPath = dir + "/download";

  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    quarnel::Status err = quarnel::tarballFromHoster(u);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!err.ok()) {
      std::fprintf(stderr, "download failed: %s\n", err->message().c_str());
      return 1;
    }
  }
  std::printf("download step of a %.1f MB archive (%.1f MB inflated): fastest %.3f s, median %.3f s (%d runs)\n",
              static_cast<double>(archiveBytes) / 1e6, static_cast<double>(inflated) / 1e6,
              *std::min_element(seconds.begin(), seconds.end()),
              bench::median(seconds), runs);
  testnet::tearDown();
  return 0;
}
