/*
 * Checks the streaming tar reader against archives written by the system's tar program, which must
 * be installed. tarOf turns a list of files into archive bytes; readAll feeds those bytes to a
 * TarReader in pieces of a chosen size and collects the members the filter accepts. Results must
 * not depend on where the pieces are cut.
 */
#include "formats/tar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace quarnel {
namespace {

// An archive made by the real tar of `files` (path -> content) in `format`.
std::string tarOf(const std::vector<std::pair<std::string, std::string>>& files, const std::string& format) {
  auto dir = makeTempDir();
  EXPECT_TRUE(dir);
  std::vector<std::string> names;
  for (const auto& [path, content] : files) {
    std::filesystem::create_directories(std::filesystem::path(*dir + "/t/" + path).parent_path());
    auto fd = createTruncate(*dir + "/t/" + path);
    EXPECT_TRUE(fd);
    EXPECT_TRUE(writeAll(fd->fd, path, content).ok());
    names.push_back(path);
  }
  Command tar;
  tar.program = "tar";
  // With -C the member names are relative to the temporary tree, and "--" keeps a name from being
  // read as an option. Names are passed in the order of files, which the tests rely on when they
  // compare paths.
  tar.args = {"--format=" + format, "-cf", *dir + "/a.tar", "-C", *dir + "/t", "--"};
  tar.args.insert(tar.args.end(), names.begin(), names.end());
  EXPECT_TRUE(runCommand(tar).error.ok());
  auto bytes = readFileUpTo(*dir + "/a.tar", 64 << 20);
  EXPECT_TRUE(bytes);
  (void)removeAll(*dir);
  return *bytes;
}

struct Read {
  std::vector<std::string> paths, contents;
  std::string error;
};

Read readAll(const std::string& archive, size_t piece, const TarWanted& wanted, size_t bound = 1 << 20) {
  Read r;
  // The callback gets views, so path and content are copied into strings that outlive the call.
  // Returning true asks for the next member.
  TarReader reader(wanted, [&](std::string_view path, std::string_view content) {
    r.paths.emplace_back(path);
    r.contents.emplace_back(content);
    return true;
  }, bound);
  for (size_t at = 0; at < archive.size(); at += piece) {
    // Feeding stops at the first error; members collected before it stay in the result.
    if (auto err = reader.feed(std::string_view(archive).substr(at, piece)); !err.ok()) {
      r.error = err->message();
      break;
    }
  }
  return r;
}

TEST(TarReader, FindsMembersInEveryFormatHoweverThePiecesFall) {
  const std::string longDir(120, 'd');
  // The path is 221 bytes long, more than the 100-byte name field of a tar header can hold.
  const std::string longPath = "vendor/" + longDir + "/" + std::string(90, 'n') + ".go";
  const std::string modulesTxt = "# example.test/greet v1.2.0\n## explicit\nexample.test/greet\n";
  // 70000 bytes are 136 full blocks of 512 and 368 bytes more, so the reader must also skip 144
  // bytes of padding.
  const std::string big(70000, 'x');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"vendor/example.test/greet/greet.go", "package greet\n"},
      {longPath, big},
      {"vendor/empty.go", ""},
      {"vendor/modules.txt", modulesTxt},
  };
  for (const std::string format : {"gnu", "pax", "ustar", "v7"}) {
    if (format == "v7" || format == "ustar") {
      // Names over 100 (v7) or 255 (ustar) bytes do not fit these formats.
      std::vector<std::pair<std::string, std::string>> shortFiles = {files[0], files[2], files[3]};
      const std::string archive = tarOf(shortFiles, format);
      for (size_t piece : {size_t{1}, size_t{511}, size_t{512}, size_t{100000}}) {
        Read r = readAll(archive, piece, [](std::string_view p) { return p == "vendor/modules.txt"; });
        EXPECT_EQ(r.error, "") << format;
        EXPECT_EQ(r.paths, (std::vector<std::string>{"vendor/modules.txt"})) << format << " " << piece;
        EXPECT_EQ(r.contents, (std::vector<std::string>{modulesTxt})) << format;
      }
      continue;
    }
    const std::string archive = tarOf(files, format);
    // Pieces of 1 and 7 bytes cut through headers and contents, 512 matches the block size, and
    // the last size hands over the archive at once.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{512}, size_t{4096}, archive.size()}) {
      Read r = readAll(archive, piece, [](std::string_view) { return true; });
      EXPECT_EQ(r.error, "") << format;
      EXPECT_EQ(r.paths, (std::vector<std::string>{"vendor/example.test/greet/greet.go", longPath, "vendor/empty.go",
                                                   "vendor/modules.txt"}))
          << format << " " << piece;
      ASSERT_EQ(r.contents.size(), 4u);
      EXPECT_EQ(r.contents[1], big);
      EXPECT_EQ(r.contents[2], "");
      EXPECT_EQ(r.contents[3], modulesTxt);
    }
  }
}

TEST(TarReader, BoundsWantedMembersAndStopsWhenAsked) {
  const std::string archive = tarOf({{"a/go.mod", "module example.test/a\n"}, {"a/big", std::string(5000, 'b')},
                                     {"a/later", "x"}}, "gnu");
  // a/big has 5000 bytes against a bound of 4096, and the filter wants it, so the error names it.
  Read bounded = readAll(archive, 512, [](std::string_view) { return true; }, 4096);
  EXPECT_EQ(bounded.error, "a/big: larger than 4096 bytes");
  // Members not wanted may be of any size.
  Read onlyGoMod = readAll(archive, 512, [](std::string_view p) { return p == "a/go.mod"; }, 64);
  // The bound is 64 here: a/go.mod fits with 22 bytes, and a/big is passed over without an error.
  EXPECT_EQ(onlyGoMod.error, "");
  EXPECT_EQ(onlyGoMod.contents, (std::vector<std::string>{"module example.test/a\n"}));

  std::vector<std::string> seen;
  TarReader stopping([](std::string_view) { return true; }, [&](std::string_view path, std::string_view) {
    seen.emplace_back(path);
    return false;
  }, 1 << 20);
  // The whole archive arrives in one call, yet the callback's false must keep a/big and a/later
  // from being delivered. Stopping on request is a success, reported through done.
  EXPECT_TRUE(stopping.feed(archive).ok());
  EXPECT_TRUE(stopping.done());
  EXPECT_EQ(seen, (std::vector<std::string>{"a/go.mod"}));
}

TEST(TarReader, NamesADamagedHeader) {
  std::string archive = tarOf({{"a/go.mod", "module x\n"}}, "gnu");
  // The size field occupies 12 bytes at offset 124 of the header and holds octal digits, which x
  // is not. The replacement has the same length, so the rest of the archive stays in place.
  archive.replace(124, 12, "12x45678901 ");
  Read r = readAll(archive, 512, [](std::string_view) { return true; });
  EXPECT_EQ(r.error, "tar: invalid size field \"12x45678901 \"");
}

}  // namespace
}  // namespace quarnel
