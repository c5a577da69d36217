// A current directory that runs out of space or inodes: the run fails with
// the file system's reason and leaves no file under a final name that could
// pass for a good one. The directory is a small tmpfs, mounted in the test
// network's own mount namespace.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

using Files = std::vector<std::string>;
using tidewater::kGopkg;

// A tmpfs with the given mount options, unmounted when it goes.
struct SmallTmpfs {
  std::string dir = testnet::makeTempDir();
  bool mounted = false;
  explicit SmallTmpfs(const std::string& options) {
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted) ADD_FAILURE() << "mount tmpfs (" << options << ") on " << dir << ": " << std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

TEST(DiskFull, NoTruncatedFileIsLeftUnderAFinalName) {
  REQUIRE_TESTNET();
  tidewater::Published t;
  // Only the size of the archive matters, but it must be whole gzip data:
  // bytes that do not compress keep it at 64 KiB.
  testnet::Response archive;
  archive.contentType = "application/x-gzip";
  archive.body = testnet::gzipData(testnet::noise(64 * 1024));
  testnet::serve("github.com", "/quarnel-demo/tidewater/archive/v1.1.0.tar.gz", archive);
  const std::string moving =
      "Assuming you are packaging a program (because \"" + kGopkg + "/cmd/tidewater\" defines a main "
      "package), use -type to override\n"
      "Moving tempfile to \"tidewater_1.1.0.orig.tar.gz\"\n";
  struct Case {
    std::string name;
    std::string mountOptions;
    std::string errTail;  // the end of standard error
    Files cwd, tmp;       // what is left
  };
  const std::vector<Case> cases = {
      // The archive is larger than the 16 KiB: the copy breaks off.
      {"no space for the tarball", "size=16k",
       moving + "Could not rename orig tarball from \"$TMP/pack-tmpN\" to \"tidewater_1.1.0.orig.tar.gz\": copy: "
                "write tidewater_1.1.0.orig.tar.gz: no space left on device\n",
       {}, {"pack-tmpN"}},
      // Inodes for the directory itself, the tarball and the package
      // directory, none for the spec file.
      {"no inode for the spec file", "nr_inodes=3",
       moving + "Cleaning up directory \"$CWD/tidewater\" due to error\n"
                "Could not create spec file: open $CWD/tidewater/tidewater.spec: no space left on device\n",
       {"tidewater_1.1.0.orig.tar.gz"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallTmpfs cwd(c.mountOptions);
    testnet::RunResult run = testnet::runQuarnel({"pack", kGopkg}, {.cwd = cwd.dir});
    std::string err = std::regex_replace(run.err, std::regex("pack-tmp[0-9]+"), "pack-tmpN");
    for (const auto& [from, to] : {std::pair{run.tmpDir, std::string("$TMP")}, std::pair{cwd.dir, std::string("$CWD")}}) {
      for (size_t at = err.find(from); at != std::string::npos; at = err.find(from, at + to.size())) {
        err.replace(at, from.size(), to);
      }
    }
    EXPECT_TRUE(err.ends_with(c.errTail)) << err;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.files(), c.cwd);
    Files tmp;
    for (const auto& f : testnet::listTree(run.tmpDir)) tmp.push_back(std::regex_replace(f, std::regex("[0-9]+"), "N"));
    EXPECT_EQ(tmp, c.tmp) << "the temporary tarball stays when the copy fails";
  }
}

}  // namespace
