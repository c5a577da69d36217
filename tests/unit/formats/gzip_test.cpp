/*
 * Tests two gzip readers: GzipCheck, which is fed data in pieces and judges it in finish(), and
 * gunzipBounded, which returns the decompressed bytes unless they exceed a limit. Inputs are built
 * in memory from short texts and incompressible noise, then cut or altered. verdict() turns a
 * check's result into a string, empty for success, so one table can hold passes and failures
 * alike.
 */
#include "formats/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quarnel {
namespace {

// Fast: some of the data is large.
std::string gzip(const std::string& data) { return test::gzipOf(data, Z_BEST_SPEED); }

// Pseudo-random bytes: they do not compress, so a member is long.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 7;
  for (char& c : s) {
    // The fixed seed gives the same bytes on every run. The multiplication wraps modulo 2^32, and
    // the top byte is taken because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The verdict of a check fed `content` in pieces of `piece` bytes (0: all
// at once).
std::string verdict(const std::string& content, size_t piece) {
  GzipCheck check;
  if (piece == 0) {
    check.feed(content);
  } else {
    // substr shortens the last piece to what is left. Empty content is never fed here, whereas the
    // branch above feeds one empty piece; both must give the same verdict.
    for (size_t at = 0; at < content.size(); at += piece) check.feed(std::string_view(content).substr(at, piece));
  }
  Status st = check.finish();
  return !st.ok() ? st->message() : "";
}

TEST(Gzip, WholeDataPassesAndEveryDamageIsNamedHoweverThePiecesFall) {
  const std::string big = gzip(noise(600 * 1024));  // spans many pieces
  std::string badCrc = gzip("some text\n");
  // A member ends with a four-byte CRC and a four-byte length, so size() - 8 is the first byte of
  // the CRC.
  badCrc[badCrc.size() - 8] ^= 1;
  const std::string first = gzip("first\n");
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // "" : passes
  };
  // A lone 0x1f at the end could still begin another member, so it counts as cut short; followed
  // by other text it is ignored. Byte counts in the messages run from the start of the file, not
  // of the member. The error page is quoted up to its first 32 bytes.
  const std::vector<Case> cases = {
      {"one member", big, ""},
      {"two members", first + gzip("second\n"), ""},
      {"bytes after the last member", gzip("text\n") + std::string(512, '\0'), ""},
      // The first magic byte again, then anything else: not a member.
      {"0x1f and text after the last member", first + "\x1f" + "trailer", ""},
      {"0x1f alone after the last member", first + "\x1f",
       "gzip data cut short after " + std::to_string(first.size() + 1) + " bytes"},
      {"empty", "", "not gzip data: the file is empty"},
      {"one byte", "<", "not gzip data: it begins with \"<\""},
      {"an error page", "<!DOCTYPE html>\n<html><head><title>Error</title>",
       "not gzip data: it begins with \"<!DOCTYPE html>\\n<html><head><tit\""},
      {"cut short", big.substr(0, big.size() - 5), "gzip data cut short after " + std::to_string(big.size() - 5) + " bytes"},
      {"cut short in the header", big.substr(0, 5), "gzip data cut short after 5 bytes"},
      {"second member cut short", first + gzip("second\n").substr(0, 12),
       "gzip data cut short after " + std::to_string(first.size() + 12) + " bytes"},
      {"wrong checksum", badCrc, "corrupt gzip data: incorrect data check"},
      {"wrong checksum, then more", badCrc + first, "corrupt gzip data: incorrect data check"},
  };
  for (const Case& c : cases) {
    // Pieces of one byte split every header, magic pair and trailer across calls.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{16384}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(verdict(c.content, piece), c.error);
    }
  }
}

TEST(Gunzip, ReturnsTheDataWithinItsBoundAndNamesEveryFault) {
  const std::string text = "{\"modified\": \"2026-08-01T00:00:00Z\"}\n";
  const std::string big = noise(300000);
  struct Case {
    std::string data;
    size_t bound;
    std::string content, error;
  };
  const std::string whole = gzip(text);
  // The bound is inclusive: 300000 bytes pass with a bound of 300000 and fail with 299999. Cutting
  // 9 bytes removes the trailer and one byte of compressed data. In the 13-byte case, 0x07 follows
  // the ten-byte header: its lowest bit marks the last block and the next two, both set, are the
  // reserved block type.
  const std::vector<Case> cases = {
      {whole, 1024, text, ""},
      {whole + gzip(text), 1024, text + text, ""},  // concatenated members
      {gzip(big), big.size(), big, ""},
      {gzip(big), big.size() - 1, "", "gzip data larger than 299999 bytes"},
      {gzip(std::string(10 << 20, 'a')), 1 << 20, "", "gzip data larger than 1048576 bytes"},  // a bomb stops early
      {whole.substr(0, whole.size() - 9), 1024, "", "gzip data cut short"},
      {whole.substr(0, 5), 1024, "", "gzip data cut short"},
      {std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07\x00\x00", 13), 1024, "", "corrupt gzip data: invalid block type"},
      {"plain", 1024, "", "corrupt gzip data: incorrect header check"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto out = gunzipBounded(cases[i].data, cases[i].bound);
    if (cases[i].error.empty()) {
      ASSERT_TRUE(out) << i << ": " << out.error().message();
      EXPECT_EQ(*out, cases[i].content) << i;
    } else {
      ASSERT_FALSE(out) << i;
      EXPECT_EQ(out.error().message(), cases[i].error) << i;
    }
  }
}

}  // namespace
}  // namespace quarnel
