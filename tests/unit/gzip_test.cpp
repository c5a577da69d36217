/*
 * Writes whole and damaged gzip data to a file in a temporary directory and checks what
 * checkGzipFile says of each. An empty message stands for a file that passes, and the other cases
 * compare the full text of the error.
 */
#include "formats/gzip.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace quarnel {
namespace {

// Fast: some of the data is large.
std::string gzip(const std::string& data) { return test::gzipOf(data, Z_BEST_SPEED); }

// Pseudo-random bytes: they do not compress, so a member is long.
std::string noise(size_t n) {
  std::string s(n, '\0');
  // The fixed start value gives the same bytes in every run. The product wraps at 32 bits, and the
  // top byte is taken because the low bits of such a generator repeat soon.
  uint32_t x = 7;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

TEST(Gzip, WholeDataPassesAndEveryDamageIsNamed) {
  // The process id keeps test runs at the same time out of each other's files.
  const std::string dir = std::filesystem::temp_directory_path() / ("quarnel-gzip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string big = gzip(noise(600 * 1024));  // spans several reads
  std::string badCrc = gzip("some text\n");
  // A gzip member ends with 8 bytes, the checksum and then the length, so this flips a bit of the
  // checksum and leaves the compressed data whole.
  badCrc[badCrc.size() - 8] ^= 1;
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // "" : passes
  };
  // Taking 5 bytes off the end leaves 3 of the 8 trailer bytes: all the data is there, yet the
  // file counts as cut short.
  const std::vector<Case> cases = {
      {"one member", big, ""},
      {"two members", gzip("first\n") + gzip("second\n"), ""},
      {"bytes after the last member", gzip("text\n") + std::string(512, '\0'), ""},
      {"empty", "", "not gzip data: the file is empty"},
      {"an error page", "<!DOCTYPE html>\n<html><head><title>Error</title>",
       "not gzip data: it begins with \"<!DOCTYPE html>\\n<html><head><tit\""},
      {"cut short", big.substr(0, big.size() - 5), "gzip data cut short after " + std::to_string(big.size() - 5) + " bytes"},
      {"second member cut short", gzip("first\n") + gzip("second\n").substr(0, 12),
       "gzip data cut short after " + std::to_string(gzip("first\n").size() + 12) + " bytes"},
      {"wrong checksum", badCrc, "corrupt gzip data: incorrect data check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/archive";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is checked.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    Status st = checkGzipFile(path);
    EXPECT_EQ(st ? st->message() : "", c.error);
  }
  Status missing = checkGzipFile(dir + "/missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message(), "open " + dir + "/missing: no such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarnel
