#include "spec/package_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace quarnel {
namespace {

PackageSpec parsed(const std::string& text) {
  PackageSpec spec;
  spec.text = text;
  auto err = parsePackageSpec(spec);
  EXPECT_TRUE(err.ok()) << err->message();
  return spec;
}

TEST(PackageSpec, ReadsTheFormOfTheVersion) {
  const std::string head = "%define _name           x\n%define go_import_path  github.com/o/x\n\nName:           x\n";
  auto release = parsed(head + "Version:        1.4.0\nRelease:        %autorelease\n");
  EXPECT_EQ(release.gopkg, "github.com/o/x");
  EXPECT_EQ(release.version, "1.4.0");
  EXPECT_EQ(release.packageName, "x");
  EXPECT_EQ(release.form, PackageForm::release);

  auto snapshot = parsed(head + "Version:        0.git20231114.a91f3d0\n%define commit_id a91f3d0c6e\n");
  EXPECT_EQ(snapshot.form, PackageForm::snapshot);
  EXPECT_EQ(snapshot.commitId, "a91f3d0c6e");

  auto forced = parsed(head + "Version:        2.3.1.20240610+git5e0b7c2\n");
  EXPECT_EQ(forced.form, PackageForm::forcedPrerelease);
  EXPECT_EQ(prereleaseCommit(forced.version), "5e0b7c2");

  // A packager's realigned lines and a version tag of a subpackage.
  auto edited = parsed("%define\tgo_import_path github.com/o/y\nversion: 1.0\n%package -n z\nVersion: 9\n");
  EXPECT_EQ(edited.gopkg, "github.com/o/y");
  EXPECT_EQ(edited.version, "1.0");

  auto vendored = parsed(head + "Version: 1\nSource1:        %{name}_%{version}.vendor.tar.xz\n");
  EXPECT_TRUE(vendored.vendored);
}

TEST(PackageSpec, RefusesWhatQuarnelDidNotWrite) {
  for (std::string text : {"Name: x\nVersion: 1\n", "%define go_import_path\nVersion: 1\n",
                           "%description\n%define go_import_path github.com/o/x\n",
                           "%define go_import_pathx github.com/o/x\nVersion: 1\n"}) {
    PackageSpec spec;
    spec.text = text;
    auto err = parsePackageSpec(spec);
    ASSERT_FALSE(err.ok()) << text;
    EXPECT_EQ(err->message(), "not a quarnel package directory") << text;
  }
}

TEST(PackageDir, NamesTheSpecAfterTheDirectory) {
  namespace fs = std::filesystem;
  test::TempDir tmp("package-dir");
  const std::string root = tmp.path;
  fs::create_directories(root + "/tool");
  test::writeFile(root + "/tool/tool.spec", "%define go_import_path  github.com/o/tool\nVersion: 1.0\n");
  fs::create_directories(root + "/other");
  test::writeFile(root + "/other/tool.spec", "%define go_import_path  github.com/o/tool\nVersion: 1.0\n");

  auto spec = readPackageDir(root + "/tool///");
  ASSERT_TRUE(spec) << spec.error().message();
  EXPECT_EQ(spec->dir, root + "/tool");
  EXPECT_EQ(spec->specPath, root + "/tool/tool.spec");

  auto dot = readPackageDir(root + "/tool/.");
  ASSERT_TRUE(dot) << dot.error().message();
  EXPECT_EQ(dot->name, "tool");

  for (std::string dir : {root + "/other", root + "/none", root + "/tool/tool.spec"}) {
    auto refused = readPackageDir(dir);
    ASSERT_FALSE(refused) << dir;
    EXPECT_EQ(refused.error().message(), "not a quarnel package directory");
  }
}

}  // namespace
}  // namespace quarnel
