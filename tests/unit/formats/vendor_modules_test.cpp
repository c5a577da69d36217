/*
 * Checks the reading of Go's vendor/modules.txt into one VendorModule for each "# " line, and the
 * test that tells a directory replacement from a module path. Whole parses are compared as lists
 * of text lines made by describe, so the order of modules and of their packages counts. Malformed
 * input must fail the whole parse with a message that gives the line.
 */
#include "formats/vendor_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// One block as a line, so that a whole parse compares as one list.
std::string describe(const VendorModule& m) {
  // Empty fields still leave their blanks, so a missing version shows: the last module below
  // becomes "example.test/e  => ../e  explicit:".
  std::string s = m.path + " " + m.version + " => " + m.replacePath + " " + m.replaceVersion +
                  (m.explicitRequirement ? " explicit:" : " implicit:");
  for (const auto& p : m.packages) s += " " + p;
  return s;
}

// An annotation with only a Go version leaves a module implicit, a carriage return is not part of
// the package path, and a # without a blank after it starts no new module. A module may have no
// version and no packages.
TEST(VendorModulesText, EveryFieldOfEveryBlock) {
  auto mods = parseVendorModules(
      "# example.test/a v1.2.0\n"
      "## explicit; go 1.19\n"
      "example.test/a\n"
      "example.test/a/sub\n"
      "\n"
      "# example.test/implicit v0.3.0\n"
      "## go 1.21\n"
      "example.test/implicit/x\r\n"
      "# example.test/b v1.0.0 => ./third_party/b\n"
      "## explicit\n"
      "example.test/b\n"
      "# example.test/c v1.0.0 => example.test/d v1.1.0\n"
      "example.test/c\n"
      "#comment of a later go\n"
      "# example.test/e => ../e\n"
      "## explicit\n");
  ASSERT_TRUE(mods.ok()) << mods.error().message();
  const std::vector<VendorModule> want = {
      {"example.test/a", "v1.2.0", "", "", true, {"example.test/a", "example.test/a/sub"}},
      {"example.test/implicit", "v0.3.0", "", "", false, {"example.test/implicit/x"}},
      {"example.test/b", "v1.0.0", "./third_party/b", "", true, {"example.test/b"}},
      {"example.test/c", "v1.0.0", "example.test/d", "v1.1.0", false, {"example.test/c"}},
      {"example.test/e", "", "../e", "", true, {}},
  };
  std::vector<std::string> got, expected;
  for (const auto& m : *mods) got.push_back(describe(m));
  for (const auto& m : want) expected.push_back(describe(m));
  EXPECT_EQ(got, expected);
}

TEST(VendorModulesText, MalformedLinesNameTheirNumber) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"example.test/a\n", "modules.txt line 1: package before the first module"},
      {"\n## explicit\n", "modules.txt line 2: annotation before the first module"},
      {"# \n", "modules.txt line 1: not a module line"},
      {"# => ./a\n", "modules.txt line 1: not a module line"},
      {"# a v1 extra => b\n", "modules.txt line 1: not a module line"},
      {"# a v1\na\n# a v1 =>\n", "modules.txt line 3: malformed replacement"},
      {"# a v1 => b v2 c\n", "modules.txt line 1: malformed replacement"},
  };
  for (const Case& c : cases) {
    auto mods = parseVendorModules(c.text);
    ASSERT_FALSE(mods.ok()) << c.text;
    EXPECT_EQ(mods.error().message(), c.error) << c.text;
  }
}

// A leading dot is not enough: "." and ".." count alone, otherwise the path must begin with "./",
// "../" or "/". That keeps ".hidden/x" and "..." out.
TEST(VendorModulesText, DirectoryReplacementsAsGoTellsThem) {
  struct Case {
    std::string path;
    bool directory;
  };
  const std::vector<Case> cases = {
      {".", true},           {"..", true},          {"./b", true},          {"../b", true},
      {"/abs/b", true},      {"example.test/d", false}, {".hidden/x", false}, {"...", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDirectoryReplacement(c.path), c.directory) << c.path;
}

}  // namespace
}  // namespace quarnel
