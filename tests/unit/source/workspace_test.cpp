#include "source/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace quarnel {
namespace {

using Dirs = std::vector<std::string>;

// Vendor directories are found in walk order, nested ones too; files, links
// and what lies inside .git, .hg or .bzr are not.
TEST(FindVendorDirs, ListsVendorDirectoriesInWalkOrder) {
  test::TempDir tmp("vendor");
  const std::string co = tmp.path + "/src/host/owner/name";
  test::writeFile(co + "/vendor/x/vendor/y.go", "package y\n");
  test::writeFile(co + "/a/vendor/b.go", "package b\n");
  test::writeFile(co + "/z/vendor", "a file\n");
  test::writeFile(co + "/.git/vendor/keep", "\n");
  test::writeFile(co + "/.hg/vendor/keep", "\n");
  test::writeFile(co + "/examples2/vendor-tools/keep", "\n");
  std::filesystem::create_directories(co + "/target/dir");
  ASSERT_EQ(::symlink("target/dir", (co + "/link").c_str()), 0);
  std::filesystem::create_directories(co + "/l");
  ASSERT_EQ(::symlink("../target/dir", (co + "/l/vendor").c_str()), 0);

  const Dirs expected = {"a/vendor", "vendor", "vendor/x/vendor"};
  // The workspace lies where TMPDIR says, in whatever form it was given.
  for (const std::string& dir : {co, co + "/", tmp.path + "//src/host/owner/name", tmp.path + "/./src/host/../host/owner/name"}) {
    SCOPED_TRACE(dir);
    auto found = findVendorDirs(dir);
    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_EQ(*found, expected);
  }
}

// A repository named "vendor" is not a vendor directory of itself.
TEST(FindVendorDirs, TheCheckoutItselfIsNeverListed) {
  test::TempDir tmp("vendor");
  const std::string co = tmp.path + "/src/host/owner/vendor";
  test::writeFile(co + "/go.mod", "module host/owner/vendor\n");
  test::writeFile(co + "/vendor/dep.go", "package dep\n");
  auto found = findVendorDirs(co);
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(*found, Dirs{"vendor"});
}

TEST(FindVendorDirs, AMissingCheckoutIsAnError) {
  test::TempDir tmp("vendor");
  auto found = findVendorDirs(tmp.path + "/missing");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(), "lstat " + tmp.path + "/missing: no such file or directory");
}

}  // namespace
}  // namespace quarnel
