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

  // The cache answers while the archive is as it was: a cache file made to
  // say otherwise is believed.
  const std::string cacheFile = std::filesystem::directory_iterator(cache + "/audit")->path();
  auto kept = readFileUpTo(cacheFile, 1 << 20);
  ASSERT_TRUE(kept);
  std::string forged = *kept;
  forged.replace(forged.find("v1.0.0"), 6, "v9.9.9");
  {
    auto fd = createTruncate(cacheFile);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(writeAll(fd->fd, cacheFile, forged).ok());
  }
  auto cached = readArchiveMember(cache, archive, "vendor/modules.txt", isModulesTxt, 1 << 20);
  ASSERT_TRUE(cached) << cached.error().message();
  EXPECT_EQ(cached->content, "# a v9.9.9\na\n");

  // A rewrite of the same size whose modification time is set back still
  // changes the change time: the archive is read again.
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  auto bytes = readFileUpTo(archive, 1 << 20);
  ASSERT_TRUE(bytes);
  {
    auto fd = createTruncate(archive);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(writeAll(fd->fd, archive, *bytes).ok());
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
  auto reread = readArchiveMember(cache, archive, "vendor/modules.txt", isModulesTxt, 1 << 20);
  ASSERT_TRUE(reread) << reread.error().message();
  EXPECT_EQ(reread->content, "# a v1.0.0\na\n");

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

// Runs tar in `dir`; the test fails on an error.
void tarIn(const std::string& dir, std::vector<std::string> args) {
  Command tar{"tar", std::move(args), dir, std::nullopt};
  auto r = runCommand(tar);
  EXPECT_TRUE(r.error.ok()) << r.error->message();
}

// Only a regular file is read as an archive, opened without blocking: a
// FIFO no one writes to ends the read at once. A second modules.txt under
// any spelling tar extracts to the same path is an error, unless
// modules.txt leads the archive.
TEST(ArchiveCache, OnlyRegularFilesAndOneModulesTxt) {
  auto made = makeTempDir();
  ASSERT_TRUE(made);
  const std::string dir = *made;
  for (const char* t : {"a", "b"}) {
    std::filesystem::create_directories(dir + "/" + t + "/vendor");
    auto fd = createTruncate(dir + "/" + t + "/vendor/modules.txt");
    ASSERT_TRUE(fd && writeAll(fd->fd, "m", std::string("# example.test/") + t + " v1.0.0\nexample.test/" + t + "\n").ok());
    auto go = createTruncate(dir + "/" + t + "/vendor/x.go");
    ASSERT_TRUE(go && writeAll(go->fd, "x", "package x\n").ok());
  }
  // modules.txt after another member, then again as "./vendor//modules.txt".
  tarIn(dir + "/a", {"-cf", dir + "/twice.tar", "vendor/x.go", "vendor/modules.txt"});
  tarIn(dir + "/b", {"-rf", dir + "/twice.tar", "--transform=s,^vendor/modules.txt$,./vendor//modules.txt,",
                     "vendor/modules.txt"});
  // modules.txt first: read to that member only.
  tarIn(dir + "/a", {"-cf", dir + "/first.tar", "vendor/modules.txt", "vendor/x.go"});
  ASSERT_EQ(::mkfifo((dir + "/fifo.tar.xz").c_str(), 0600), 0);
  std::filesystem::create_directories(dir + "/dir.tar.xz");
  std::filesystem::create_symlink(dir + "/first.tar", dir + "/link.tar");

  auto wanted = [](std::string_view p) { return p == "vendor/modules.txt" || p == "./vendor//modules.txt"; };
  struct Case {
    std::string name, error, content;
  };
  const std::vector<Case> cases = {
      {"twice.tar", dir + "/twice.tar: vendor/modules.txt is in the archive twice (tar would keep the last)", ""},
      {"first.tar", "", "# example.test/a v1.0.0\nexample.test/a\n"},
      {"link.tar", "", "# example.test/a v1.0.0\nexample.test/a\n"},
      {"fifo.tar.xz", dir + "/fifo.tar.xz: not a regular file (a FIFO)", ""},
      {"dir.tar.xz", dir + "/dir.tar.xz: not a regular file (a directory)", ""},
      {"missing.tar.xz", "open " + dir + "/missing.tar.xz: no such file or directory", ""},
  };
  for (const auto& c : cases) {
    auto r = readArchiveMember("", dir + "/" + c.name, "vendor/modules.txt", wanted, 1 << 20, MemberSearch::unique);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(r->content, c.content) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
  }
  auto dev = readArchiveMember("", "/dev/null", "vendor/modules.txt", wanted, 1 << 20, MemberSearch::unique);
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error().message(), "/dev/null: not a regular file (a device)");
  (void)removeAll(dir);
}

}  // namespace
}  // namespace quarnel
