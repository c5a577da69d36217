/*
 * Runs checkDependencyHosters on lists of import paths, once with a host that it cannot name and
 * once with known hosts only. The failing call ends its process, so it runs in the child of a
 * death test.
 */
#include "pack/pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace quarnel {
namespace {

// The run ends at the first dependency without a package name, and takes
// the package directory made for it along.
TEST(CheckDependencyHostersDeathTest, UnknownHosterIsFatal) {
  test::TempDir scratch("quarnel-hosters");
  const std::string dir = scratch.path + "/golang-x";
  std::filesystem::create_directory(dir);
  test::writeFile(dir + "/golang-x.spec", "");
  // The child shares the file system with the test, so the parent can see afterwards that the
  // directory is gone. The pattern is anchored at both ends, so a second message about zz.invalid
  // would fail it.
  EXPECT_EXIT(checkDependencyHosters({"github.com/a/b", "code.quillmark.test/lib/Fast_Parse", "zz.invalid/c"},
                                     false, dir),
              ::testing::ExitedWithCode(1),
              "^[0-9/]+ [0-9:]+ Cleaning up directory \"" + dir + "\" due to error\n"
              "[0-9/]+ [0-9:]+ Cannot derive package name: unknown hoster \"code.quillmark.test\"\\. "
              "See -help output for -allow_unknown_hoster\n$");
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(CheckDependencyHosters, KnownHostersPassAndLeaveTheDirectory) {
  test::TempDir scratch("quarnel-hosters");
  test::StderrCapture err;
  checkDependencyHosters({"github.com/a/b", "golang.org/x/sys/unix"}, false, scratch.path);
  EXPECT_EQ(err.finish(), "");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path));
}

}  // namespace
}  // namespace quarnel
