// go.mod requirements, and versions in the order a packager reads them.
#include "formats/gomod.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(GoMod, RequirementsInBothForms) {
  const std::string goMod =
      "module example.com/m // the module\n"
      "\n"
      "go 1.21\n"
      "\n"
      "require github.com/a/b v1.2.3\n"
      "require (\n"
      "\tgithub.com/c/d v0.0.0-20240101000000-abcdef123456 // indirect\n"
      "\t\"github.com/e/f\" v2.0.0+incompatible\n"
      "\n"
      "\tbroken\n"
      ")\n"
      "replace github.com/a/b => ../b\n"
      "exclude github.com/x/y v1.0.0\n"
      "require\tgolang.org/x/text v0.14.0\r\n";
  EXPECT_EQ(goModRequirements(goMod), (std::map<std::string, std::string, std::less<>>{
                                          {"github.com/a/b", "v1.2.3"},
                                          {"github.com/c/d", "v0.0.0-20240101000000-abcdef123456"},
                                          {"github.com/e/f", "v2.0.0+incompatible"},
                                          {"golang.org/x/text", "v0.14.0"},
                                      }));
}

TEST(GoMod, VersionsComparedAsAPackagerReadsThem) {
  struct Case {
    std::string older, newer;
  };
  const std::vector<Case> cases = {
      {"1.2.0", "v1.4.0"},
      {"1.9", "1.10"},
      {"1.2", "1.2.1"},
      {"v1.2.3-rc1", "1.2.3"},
      {"1.2.3~rc1", "1.2.3"},
      {"1.2.3", "1.2.3^20240101git1234567"},
      {"v0.0.0-20230101000000-aaaaaaaaaaaa", "v0.0.0-20240101000000-aaaaaaaaaaaa"},
      {"v0.0.0-20240101000000-aaaaaaaaaaaa", "0.0.1"},
      {"2.0.0", "10.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.older + " < " + c.newer);
    EXPECT_LT(compareVersions(c.older, c.newer), 0);
    EXPECT_GT(compareVersions(c.newer, c.older), 0);
  }
  EXPECT_EQ(compareVersions("v1.2.0", "1.2"), 0);
  EXPECT_EQ(compareVersions("01.2", "1.2.0"), 0);
}

}  // namespace
}  // namespace quarnel
