// The provides index over real rpm-md repositories (built by rpmbuild and
// createrepo_c in the test) and plain provides lists, local and through the
// test network.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rpmrepo_fixture.h"
#include "testnet.h"

namespace {

namespace fs = std::filesystem;
using rpmrepo::RpmFixturePackage;

const std::vector<RpmFixturePackage>& fixturePackages() {
  static const std::vector<RpmFixturePackage> packages = {
      {.name = "golang-github-a-b-devel",
       .version = "1.2.3",
       .epoch = "2",
       .provides = {"go(github.com/a/b) = 1.2.3", "go(github.com/a/b/sub) = 1.2.3", "golang(github.com/a/b) = 1.2.3"}},
      {.name = "golang-x-text-devel",
       .version = "0.14.0",
       .release = "3.fc41",
       .provides = {"go(golang.org/x/text)", "go(golang.org/x/text/unicode/norm) = 0.14.0"}},
  };
  return packages;
}

// Every compression gives a repository whose primary record names an
// existing file of that kind with the recorded checksum.
TEST(RpmRepoFixture, EachCompression) {
  REQUIRE_TESTNET();
  struct Case {
    std::string compression;
    std::string suffix;
  };
  for (const Case& c : std::vector<Case>{{"gz", ".xml.gz"}, {"xz", ".xml.xz"}, {"zst", ".xml.zst"}, {"none", ".xml"}}) {
    SCOPED_TRACE(c.compression);
    std::string dir = rpmrepo::makeRpmRepo(fixturePackages(), c.compression);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(rpmrepo::makeRpmRepo(fixturePackages(), c.compression), dir);
    rpmrepo::PrimaryRecord record = rpmrepo::readPrimaryRecord(dir);
    EXPECT_TRUE(record.href.ends_with("-primary" + c.suffix)) << record.href;
    EXPECT_EQ(rpmrepo::sha256File(dir + "/" + record.href), record.checksum);
    EXPECT_EQ(std::to_string(fs::file_size(dir + "/" + record.href)), record.size);
    EXPECT_TRUE(fs::exists(dir + "/golang-github-a-b-devel-1.2.3-1.fc41.noarch.rpm"));
  }
}

}  // namespace
