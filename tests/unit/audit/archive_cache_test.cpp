#include "audit/archive_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "source/vendor_archive.h"

namespace quarnel {
namespace {

// A vendor archive (xz) of vendor/modules.txt holding `modulesTxt`.
void writeArchive(const std::string& path, const std::string& modulesTxt) {
  auto tree = makeTempDir();
  ASSERT_TRUE(tree);
  std::filesystem::create_directories(*tree + "/vendor");
  auto fd = createTruncate(*tree + "/vendor/modules.txt");
  ASSERT_TRUE(fd);
  ASSERT_TRUE(writeAll(fd->fd, "modules.txt", modulesTxt).ok());
  ASSERT_TRUE(fd->close("modules.txt").ok());
  Command tar;
  tar.program = "tar";
  tar.args = {"-cJf", path, "-C", *tree, "vendor"};
  ASSERT_TRUE(runCommand(tar).error.ok());
  (void)removeAll(*tree);
}

bool isModulesTxt(std::string_view p) { return p == "vendor/modules.txt"; }

TEST(ArchiveCache, ReadsEachArchiveOnceUntilItChanges) {
  auto dir = makeTempDir();
  ASSERT_TRUE(dir);
  const std::string archive = *dir + "/tool_1.0.0.vendor.tar.xz", cache = *dir + "/cache";
  writeArchive(archive, "# a v1.0.0\na\n");

  auto first = readArchiveMember(cache, archive, "vendor/modules.txt", isModulesTxt, 1 << 20);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->found);
  EXPECT_EQ(first->content, "# a v1.0.0\na\n");
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(cache + "/audit"), {}), 1);

  // The cache answers while the archive keeps its size and time, even when
  // its bytes could no longer be read.
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  std::string garbage(static_cast<size_t>(st.st_size), 'x');
  {
    auto fd = createTruncate(archive);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(writeAll(fd->fd, archive, garbage).ok());
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
  auto cached = readArchiveMember(cache, archive, "vendor/modules.txt", isModulesTxt, 1 << 20);
  ASSERT_TRUE(cached) << cached.error().message();
  EXPECT_EQ(cached->content, "# a v1.0.0\na\n");

  // A new archive under the same name is read again.
  writeArchive(archive, "# a v1.1.0\na\n# b v2.0.0\nb\n");
  auto changed = readArchiveMember(cache, archive, "vendor/modules.txt", isModulesTxt, 1 << 20);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(changed->content, "# a v1.1.0\na\n# b v2.0.0\nb\n");

  // What an archive lacks is remembered too; another member has its own entry.
  auto goMod = readArchiveMember(cache, archive, "go.mod", [](std::string_view p) { return p == "x/go.mod"; }, 1 << 20);
  ASSERT_TRUE(goMod);
  EXPECT_FALSE(goMod->found);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache + "/audit"), {}), 2);

  // Without a cache directory, nothing is kept; a damaged archive names itself.
  auto uncached = readArchiveMember("", archive, "vendor/modules.txt", isModulesTxt, 1 << 20);
  ASSERT_TRUE(uncached);
  EXPECT_EQ(uncached->content, changed->content);
  {
    auto fd = createTruncate(*dir + "/bad.tar.xz");
    ASSERT_TRUE(fd);
    ASSERT_TRUE(writeAll(fd->fd, "bad", std::string("\xfd" "7zXZ\x00\x00garbage", 14)).ok());
  }
  auto bad = readArchiveMember(cache, *dir + "/bad.tar.xz", "vendor/modules.txt", isModulesTxt, 1 << 20);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), *dir + "/bad.tar.xz: xz: compressed data is corrupt");
  (void)removeAll(*dir);
}

// A vendor tree whose module trees sort before and after modules.txt, with
// 2 MiB of incompressible source, as an archive in one layout or the other:
// "sorted" as tar --sort=name lays it out (modules.txt after most trees, one
// xz stream), "first" as pack writes it now.
std::string layoutArchive(const std::string& dir, const std::string& layout, const std::string& modulesTxt) {
  const std::string tree = dir + "/" + layout;
  std::mt19937 rng(3);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  for (const char* f : {"/vendor/github.com/a/a.go", "/vendor/rsc.io/b/b.go"}) {
    std::filesystem::create_directories(std::filesystem::path(tree + f).parent_path());
    auto fd = createTruncate(tree + f);
    EXPECT_TRUE(fd && writeAll(fd->fd, f, noise).ok());
  }
  auto fd = createTruncate(tree + "/vendor/modules.txt");
  EXPECT_TRUE(fd && writeAll(fd->fd, "modules.txt", modulesTxt).ok());
  std::filesystem::create_directories(tree + "/vendor-licenses");
  const std::string archive = dir + "/" + layout + ".vendor.tar.xz";
  if (layout == "first") {
    Status st = writeVendorArchive(tree, {"vendor", "vendor-licenses"}, 1700000000, dir + "/list", archive);
    EXPECT_TRUE(st.ok()) << st->message();
  } else {
    Command tar{"tar", {"--sort=name", "-cJf", archive, "vendor", "vendor-licenses"}, tree, std::nullopt};
    EXPECT_TRUE(runCommand(tar).error.ok());
  }
  return archive;
}

// Archives of either layout are read and cached alike; one with
// modules.txt first is read only as far as its first member, so that even
// its first half alone answers, where the older layout needs the whole.
TEST(ArchiveCache, ModulesTxtFirstOrLastIsReadAndCached) {
  struct Case {
    std::string layout;
    bool firstHalfAnswers;
  };
  for (const Case& c : std::vector<Case>{{"sorted", false}, {"first", true}}) {
    SCOPED_TRACE(c.layout);
    auto dir = makeTempDir();
    ASSERT_TRUE(dir);
    const std::string txt = "# github.com/a v1.0.0\ngithub.com/a\n# rsc.io/b v1.0.0\nrsc.io/b\n";
    const std::string archive = layoutArchive(*dir, c.layout, txt);
    auto whole = readArchiveMember(*dir + "/cache", archive, "vendor/modules.txt", isModulesTxt, 1 << 20);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_TRUE(whole->found);
    EXPECT_EQ(whole->content, txt);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*dir + "/cache/audit"), {}), 1);

    const std::string half = *dir + "/half.tar.xz";
    std::filesystem::copy_file(archive, half);
    std::filesystem::resize_file(half, std::filesystem::file_size(archive) / 2);
    auto partial = readArchiveMember("", half, "vendor/modules.txt", isModulesTxt, 1 << 20);
    EXPECT_EQ(partial.ok() && partial->found && partial->content == txt, c.firstHalfAnswers)
        << (partial.ok() ? "found: " + std::to_string(partial->found) : partial.error().message());
    (void)removeAll(*dir);
  }
}

}  // namespace
}  // namespace quarnel
