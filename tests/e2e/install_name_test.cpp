// The name quarnel gives a command is the name the real go install gives
// its binary, for each form of a package path's last element.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/module_path.h"
#include "testnet.h"

namespace {

TEST(InstalledName, IsWhatGoInstallNames) {
  REQUIRE_TESTNET();
  struct Case {
    std::string module;  // go.mod's module path
    std::string dir;     // the main package's directory below the module, "." for its root
  };
  const std::vector<Case> cases = {
      {"example.test/m", "tool"},     {"example.test/m", "tool/v2"},  {"example.test/m", "tool/v17"},
      {"example.test/m", "tool/v1"},  {"example.test/m", "tool/v0"},  {"example.test/m", "tool/v02"},
      {"example.test/m", "tool/v2x"}, {"example.test/tool/v3", "."}, {"gopkg.in/tool.v2", "."},
  };
  const std::string cache = testnet::makeTempDir();
  for (const Case& c : cases) {
    const std::string importPath = c.dir == "." ? c.module : c.module + "/" + c.dir;
    SCOPED_TRACE(importPath);
    const std::string dir = testnet::makeTempDir();
    const std::string bin = testnet::makeTempDir();
    testnet::writeFile(dir + "/go.mod", "module " + c.module + "\n\ngo 1.19\n");
    std::filesystem::create_directories(dir + "/" + c.dir);
    testnet::writeFile(dir + "/" + c.dir + "/main.go", "package main\n\nfunc main() {}\n");
    testnet::runGo(dir, {"install", "./" + c.dir}, cache, {"GOBIN=" + bin});
    EXPECT_EQ(testnet::listTree(bin), std::vector<std::string>{quarnel::installedName(importPath)});
  }
}

}  // namespace
