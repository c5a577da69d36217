/*
 * Checks that packing a vendor tree gives a reproducible archive: a fixed member order, and the
 * same bytes whatever the processor count or the packager's environment. The archive tests build a
 * tree in a temporary directory, pack it with writeVendorArchive and read the result back through
 * the tar and xz programs, so both must be installed. The XzThreads and XzCommand tests cover the
 * thread count and the xz arguments by themselves. The thread count rests on a number held by the
 * process, so it has to be taken from the environment before it is asked for.
 */
#include "source/vendor_archive.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "source/tar_xz.h"
#include "test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// A failed command is recorded with EXPECT and not ASSERT, because ASSERT needs a function
// returning void. The caller therefore goes on with whatever was printed, and its own comparison
// fails as well.
std::string runOk(const Command& c) {
  ProcessResult r = runCommand(c);
  EXPECT_TRUE(r.error.ok()) << commandText(c) << ": " << (r.error.ok() ? "" : r.error->message()) << r.stderrText;
  return r.stdoutText;
}

// The member names of a tar archive, one a line, escaped by tar (a name
// with a newline stays one line).
std::vector<std::string> memberNames(const std::string& archive) {
  // No compression option is given: tar recognises it from the file, so one helper lists both the
  // plain reference tar and the .tar.xz.
  std::istringstream in(runOk(Command{"tar", {"--quoting-style=escape", "-tf", archive}, "", std::nullopt}));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

// Of each xz block: its header flags ("cu": the sizes are in the header, as
// only the multi-threaded encoder writes them), its uncompressed size and
// its filter chain.
std::vector<std::string> xzBlocks(const std::string& file) {
  // The robot format separates its fields by tabs, and -vv is needed for the block lines to carry
  // header flags and filter chain.
  std::istringstream in(runOk(Command{"xz", {"--robot", "--list", "-vv", "--", file}, "", std::nullopt}));
  std::vector<std::string> blocks;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // Lines for the file, its streams and the totals start with another word and are dropped. A
    // block line becomes, for example, "cu 8388608 --lzma2=dict=8MiB".
    if (f.size() == 16 && f[0] == "block") blocks.push_back(f[12] + " " + f[7] + " " + f[15]);
  }
  return blocks;
}

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  test::writeFile(path, text);
}

// Names around modules.txt in byte order, upper case, punctuation, bytes
// above 0x7f, a directory symlink that is stored, never followed, and the
// names a file list or an option parser would bend.
TEST(VendorArchive, ModulesTxtFirstThenTheOrderOfASortedTar) {
  test::TempDir tmp("quarnel-vendor-archive");
  // The tree has a directory of its own, so that the list and the archives written to tmp.path
  // never become part of what is packed.
  const std::string dir = tmp.path + "/vendored";
  for (const char* name :
       {"go.mod", "go.sum", "vendor/modules.txt", "vendor/modules.txt.orig", "vendor/modules", "vendor/modulez/a.go",
        "vendor/Modules/b.go", "vendor/github.com/a-b/x.go", "vendor/github.com/a.b/y.go", "vendor/github.com/a_b/z.go",
        "vendor/github.com/aB/w.go", "vendor/golang.org/x/sys/unix/u.go", "vendor/rsc.io/quote/q.go",
        "vendor/sigs.k8s.io/yaml/y.go", "vendor/\xc3\xa9t\xc3\xa9/e.go", "vendor/-n/dash.go", "vendor/sp ace/s.go",
        "vendor/back\\slash/b.go", "vendor/new\nline/n.go", "vendor/tab\there/t.go",
        "vendor-licenses/github.com/a-b/LICENSE", "vendor-licenses/rsc.io/quote/LICENSE"}) {
    write(dir + "/" + name, std::string("content of ") + name + "\n");
  }
  // The target is relative to vendor/, so the link does resolve. If it were followed, the files
  // below github.com would show up a second time under vendor/link.
  fs::create_directory_symlink("github.com", dir + "/vendor/link");
  const std::vector<std::string> roots = {"go.mod", "go.sum", "vendor", "vendor-licenses"};

  // What tar itself lays out when it walks the same roots sorted by name.
  const std::string sorted = tmp.path + "/sorted.tar";
  // Running in dir keeps the member names relative to the roots, as they must be in the vendor
  // archive for the two listings to compare.
  Command reference{"tar", {"--sort=name", "-cf", sorted, "--"}, dir, std::nullopt};
  reference.args.insert(reference.args.end(), roots.begin(), roots.end());
  runOk(reference);
  std::vector<std::string> expected = memberNames(sorted);
  auto at = std::find(expected.begin(), expected.end(), "vendor/modules.txt");
  ASSERT_NE(at, expected.end());
  // go.mod, go.sum and vendor/ take places 0 to 2, so place 3 is the first entry inside vendor.
  // Were modules.txt there already, the fixture would hardly test that it is moved.
  ASSERT_NE(at, expected.begin() + 3) << "the fixture must not put modules.txt first by itself";
  expected.erase(at);
  // The expected order is tar's own with this one name taken out and put before everything, even
  // before go.mod and the vendor/ directory entry.
  expected.insert(expected.begin(), "vendor/modules.txt");

  const std::string archive = tmp.path + "/vendor.tar.xz";
  Status st = writeVendorArchive(dir, roots, 1700000000, tmp.path + "/list", archive);
  ASSERT_TRUE(st.ok()) << st->message();
  EXPECT_EQ(memberNames(archive), expected);
  EXPECT_FALSE(fs::exists(tmp.path + "/list")) << "the member list stays behind";

  // Stored once each, as they are on disk.
  const std::string verbose = runOk(Command{"tar", {"-tvJf", archive}, "", std::nullopt});
  // The leading space and the newline pin the whole name and target, so a longer path ending the
  // same way does not match.
  EXPECT_NE(verbose.find(" vendor/link -> github.com\n"), std::string::npos) << verbose;
  EXPECT_EQ(runOk(Command{"tar", {"-xOJf", archive, "vendor/modules.txt"}, "", std::nullopt}),
            "content of vendor/modules.txt\n");
  EXPECT_EQ(runOk(Command{"tar", {"-xOJf", archive, "--", "vendor/-n/dash.go"}, "", std::nullopt}),
            "content of vendor/-n/dash.go\n");
}

TEST(VendorArchive, MissingRootIsAnErrorAndNoListStays) {
  test::TempDir tmp("quarnel-vendor-archive");
  write(tmp.path + "/vendor/modules.txt", "");
  // The first root exists and the second does not, so the failure comes from a later root and the
  // error has to name that one.
  Status st = writeVendorArchive(tmp.path, {"vendor", "vendor-licenses"}, 0, tmp.path + "/list", tmp.path + "/out");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st->message(), "lstat " + tmp.path + "/vendor-licenses: no such file or directory");
  EXPECT_FALSE(fs::exists(tmp.path + "/list"));
}

// Restores the calling thread's processors when it goes.
class PinnedToOneProcessor {
 public:
  // The old set must be read first, since firstProcessor looks in it. Processor 0 is not simply
  // assumed: under a restricted set it may be forbidden, and the pinning would fail. A pid of 0
  // means the calling thread.
  PinnedToOneProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(firstProcessor(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~PinnedToOneProcessor() { sched_setaffinity(0, sizeof saved_, &saved_); }
  // A copy would put the saved processors back a second time, at whatever moment it went away.
  PinnedToOneProcessor(const PinnedToOneProcessor&) = delete;
  PinnedToOneProcessor& operator=(const PinnedToOneProcessor&) = delete;

 private:
  int firstProcessor() const {
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &saved_)) return i;
    }
    return 0;
  }
  cpu_set_t saved_;
};

// Three blocks' worth of text: compressed on every processor, then pinned
// to one (as under taskset -c 0) and with the packager's xz and tar
// settings in the environment, the bytes are the same.
TEST(VendorArchive, SameBytesOnOneProcessorAndOnAll) {
  test::TempDir tmp("quarnel-vendor-archive");
  const std::string dir = tmp.path + "/vendored";
  write(dir + "/vendor/modules.txt", "# example.test/big v1.0.0\n## explicit\nexample.test/big\n");
  // The seed is fixed and the standard fixes the sequence of mt19937, so each run packs the same
  // text.
  std::mt19937 rng(7);
  static const char* words[] = {"func", "return", "err", "nil", "range", "struct", "ctx", "buf", "map", "[]byte"};
  // Pieces of 64 KiB repeated: quick for the encoder, still three blocks.
  std::string piece;
  while (piece.size() < 64 * 1024) piece += std::string(words[rng() % 10]) + (rng() % 9 == 0 ? "\n" : " ");
  // Three files of just over 7 MiB make a little more than 21 MiB: two full blocks of 8 MiB and a
  // remainder of about 5 MiB.
  for (int f = 0; f < 3; ++f) {
    std::string text;
    while (text.size() < 7u * 1024 * 1024) text += piece + std::to_string(text.size()) + "\n";
    write(dir + "/vendor/example.test/big/f" + std::to_string(f) + ".go", text);
  }
  // The directory may be empty but has to exist, as a missing root is an error.
  fs::create_directories(dir + "/vendor-licenses");
  const std::vector<std::string> roots = {"vendor", "vendor-licenses"};

  Status st = writeVendorArchive(dir, roots, 1700000000, tmp.path + "/list", tmp.path + "/all.tar.xz");
  ASSERT_TRUE(st.ok()) << st->message();
  {
    // The scope ends the pinning and the variables together. The processor count asked for below
    // must be the machine's again, not 1.
    PinnedToOneProcessor pinned;
    ASSERT_EQ(processorCount(), 1);
    // Each of these would alter the bytes if it got through: a lower preset, the single-threaded
    // encoder, a tight memory limit, and another tar header format.
    test::ScopedEnv opt("XZ_OPT", "-0 -T1");
    test::ScopedEnv defaults("XZ_DEFAULTS", "--memlimit-compress=1MiB");
    test::ScopedEnv tarOptions("TAR_OPTIONS", "--format=posix");
    st = writeVendorArchive(dir, roots, 1700000000, tmp.path + "/list", tmp.path + "/one.tar.xz");
    ASSERT_TRUE(st.ok()) << st->message();
  }
  // With one processor the two archives were made the same way, so comparing them would prove
  // nothing about threads.
  if (processorCount() == 1) GTEST_SKIP() << "one processor only: both runs used one thread";
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data, as
  // EXPECT_EQ would.
  EXPECT_TRUE(test::readFile(tmp.path + "/all.tar.xz") == test::readFile(tmp.path + "/one.tar.xz"))
      << "the archives differ";
  // Blocks of 8 MiB from the multi-threaded encoder at preset 6.
  const std::vector<std::string> blocks = xzBlocks(tmp.path + "/all.tar.xz");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], "cu 8388608 --lzma2=dict=8MiB");
  EXPECT_EQ(blocks[1], "cu 8388608 --lzma2=dict=8MiB");
  // The last block holds what is left over, and its size depends on tar's headers and padding, so
  // only the flags are checked.
  EXPECT_TRUE(blocks[2].starts_with("cu ")) << blocks[2];
}

// The share is the quotient rounded down, but at least 1: 15 / 4 gives 3, and 15 / 16 would give 0
// and becomes 1. No packs at all counts as one, so 16 / 0 gives 16.
TEST(XzThreads, ProcessorsSharedAmongThePacksRunning) {
  struct Case {
    int processors, packs, threads;
  };
  for (const Case& c : std::vector<Case>{
           {15, 1, 15}, {15, 2, 7}, {15, 4, 3}, {15, 8, 1}, {15, 16, 1}, {1, 1, 1}, {1, 3, 1}, {16, 0, 16}}) {
    EXPECT_EQ(xzThreadsFor(c.processors, c.packs), c.threads) << c.processors << " / " << c.packs;
  }
}

// Anything but a plain positive number counts as one pack: zero, a negative number, trailing
// letters and an empty value.
TEST(XzThreads, PacksRunningComesFromDepsOnce) {
  struct Case {
    const char* value;
    int packs;
  };
  for (const Case& c : std::vector<Case>{{"4", 4}, {"1", 1}, {"0", 1}, {"-2", 1}, {"3x", 1}, {"", 1}}) {
    SCOPED_TRACE(c.value);
    {
      // The variable has to be set before takePacksRunning reads and removes it. xzThreads is
      // asked only after this scope, which shows that the count is remembered and not read from
      // the environment again.
      test::ScopedEnv packs(kPacksRunningVariable, std::string(c.value));
      takePacksRunning();
      EXPECT_FALSE(test::getEnv(kPacksRunningVariable).has_value()) << "a child would see it";
    }
    EXPECT_EQ(xzThreads(), xzThreadsFor(processorCount(), c.packs));
  }
  // The count outlives the test, so it is taken once more outside the loop's scopes, lest a value
  // from the loop reach later tests.
  takePacksRunning();
}

TEST(XzCommand, FixedSettingsIgnoreTheEnvironmentPackagersKeepIt) {
  test::ScopedEnv opt("XZ_OPT", "-9e");
  Command fixed = xzCommand(XzSettings::fixed, 1);
  // The plus sign asks for the multi-threaded encoder even with one thread, which keeps the block
  // layout independent of the thread count. With --no-adjust xz fails on a memory limit instead of
  // quietly lowering its settings.
  EXPECT_EQ(fixed.args, (std::vector<std::string>{"-6", "--no-adjust", "--threads=+1", "--block-size=8MiB", "-c"}));
  ASSERT_TRUE(fixed.env.has_value());
  for (const std::string& e : *fixed.env) {
    EXPECT_FALSE(e.starts_with("XZ_OPT=") || e.starts_with("XZ_DEFAULTS=")) << e;
  }
  Command packagers = xzCommand(XzSettings::packagers, 6);
  // No preset is passed here, since one on the command line would override the packager's XZ_OPT.
  EXPECT_EQ(packagers.args, (std::vector<std::string>{"--threads=+6", "--block-size=8MiB", "-c"}));
  EXPECT_FALSE(packagers.env.has_value()) << "the environment, XZ_OPT with it, is inherited";
}

}  // namespace
}  // namespace quarnel
