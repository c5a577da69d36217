/*
 * Checks the text-reading side of vendoring on literal strings. A vendor list is parsed first and
 * its result then filtered down to the modules that have packages, so the second half of that test
 * depends on the first. The other tests stand alone: go.mod text, go command output and file names
 * go in, and the expected answer is spelled out beside them.
 */
#include "source/vendoring.h"
#include "source/archive_names.h"

#include <gtest/gtest.h>

#include "formats/gomod.h"
#include "formats/vendor_modules.h"

namespace quarnel {
namespace {

TEST(ParseVendorModules, ModulesReplacementsAnnotationsAndPackages) {
  // The entries differ in what is missing: "only" has no packages, and the last has neither
  // packages nor a version before the arrow.
  auto mods = parseVendorModules(
      "# example.test/a v1.2.0\n"
      "## explicit; go 1.19\n"
      "example.test/a\n"
      "example.test/a/sub\n"
      "# example.test/b v1.0.0 => ./third_party/b\n"
      "## explicit\n"
      "example.test/b\n"
      "# example.test/c v1.0.0 => example.test/d v1.1.0\n"
      "example.test/c\n"
      "# example.test/only v0.1.0\n"
      "## explicit\n"
      "# example.test/e => ../e\n");
  ASSERT_TRUE(mods.ok()) << mods.error().message();
  ASSERT_EQ(mods->size(), 5u);
  EXPECT_EQ((*mods)[0].packages, (std::vector<std::string>{"example.test/a", "example.test/a/sub"}));
  EXPECT_TRUE((*mods)[0].explicitRequirement);
  EXPECT_EQ((*mods)[1].replacePath, "./third_party/b");
  EXPECT_EQ((*mods)[2].replaceVersion, "v1.1.0");
  EXPECT_TRUE((*mods)[3].packages.empty());
  EXPECT_EQ((*mods)[4].version, "");
  EXPECT_EQ((*mods)[4].replacePath, "../e");

  // Modules without packages drop out, so five become three: a, b and c. The replaced c keeps its
  // own path.
  std::vector<VendorModule> bundled = bundledModules(*mods);
  ASSERT_EQ(bundled.size(), 3u);
  EXPECT_EQ(bundled[2].path, "example.test/c");
  EXPECT_EQ(bundled[2].version, "v1.1.0") << "a replaced module is bundled at its replacement's version";

  // Refused in turn: a package and an annotation before any module, a header with no fields, an
  // arrow with no target, and a target with three fields.
  for (std::string bad : {"example.test/a\n", "## explicit\n", "# \n", "# a v1 => \n", "# a v1 => b v2 c\n"}) {
    EXPECT_FALSE(parseVendorModules(bad).ok()) << bad;
  }
  EXPECT_TRUE(parseVendorModules("").ok());
}

TEST(DirectoryReplacements, OnlyDirectoryTargetsInEitherForm) {
  auto r = directoryReplacements(
      "module example.test/m\n\n"
      "replace example.test/a => ../a // outside\n"
      "replace example.test/b v1.0.0 => example.test/c v1.1.0\n"
      "replace (\n"
      "\texample.test/d v1.2.0 => ./third_party/d\n"
      "\t\"example.test/e\" => /abs/e\n"
      ")\n");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].module, "example.test/a");
  EXPECT_EQ(r[0].dir, "../a");
  EXPECT_EQ(r[1].module, "example.test/d@v1.2.0");
  EXPECT_EQ(r[2].module, "example.test/e");
  EXPECT_EQ(r[2].dir, "/abs/e");
  EXPECT_EQ(parseGoMod("// c\nmodule \"example.test/m/v2\" // x\n").module, "example.test/m/v2");
}

TEST(GoFailureCause, TheLineThatNamesTheCause) {
  // A heading such as "errors parsing go.mod:" is passed over for the line below it, and
  // indentation is dropped. A lone progress line comes back as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"go: downloading example.test/a v1.0.0\n"
       "verifying example.test/a@v1.0.0: checksum mismatch\n\tdownloaded: h1:x\n\tgo.sum:     h1:y\n\n"
       "SECURITY ERROR\nThis download does NOT match.\n\nFor more information, see 'go help module-auth'.\n",
       "verifying example.test/a@v1.0.0: checksum mismatch"},
      {"go: errors parsing go.mod:\ngo.mod:5: unknown directive: toolchain\n", "go.mod:5: unknown directive: toolchain"},
      {"example.test/m imports\n\texample.test/a: example.test/a@v1.0.0: reading https://p/x.zip: 404 Not Found\n"
       "\tserver response: not found\n",
       "example.test/a: example.test/a@v1.0.0: reading https://p/x.zip: 404 Not Found"},
      {"go: downloading example.test/a v1.0.0\n", "go: downloading example.test/a v1.0.0"},
      {"", ""},
  };
  for (const auto& [output, want] : cases) EXPECT_EQ(goFailureCause(output), want) << output;
}

TEST(BundledLicenseFileNames, WhatGoDropsIsCopiedSourceFilesAreNot) {
  for (std::string yes : {"LICENSE", "LICENCE", "license.md", "UNLICENSE", "Copyright.txt", "COPYING.LESSER", "NOTICE",
                          "PATENTS", "LICENSE [MIT] 100% $x.txt", "legal.txt"}) {
    EXPECT_TRUE(isBundledLicenseFileName(yes)) << yes;
  }
  // A matching stem is not enough: .go and .json are refused where .md and .txt pass.
  for (std::string no : {"licenses.go", "license_test.go", "README.md", "notice.json", "go.mod", "AUTHORS"}) {
    EXPECT_FALSE(isBundledLicenseFileName(no)) << no;
  }
  EXPECT_EQ(vendorArchiveName("tool", "0.git20231114.abc"), "tool_0.git20231114.abc.vendor.tar.xz");
  EXPECT_EQ(origTarballName("tool", "1.0~rc1", TarballCompression::gz), "tool_1.0~rc1.orig.tar.gz");
}

}  // namespace
}  // namespace quarnel
