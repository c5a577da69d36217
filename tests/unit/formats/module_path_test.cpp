// Module paths by Go's rules, and the spec file's %{_name} rule beside them.
#include "formats/module_path.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace quarnel {
namespace {

TEST(ModulePathMatches, OnlyTheImportPathOrItsMajorVersion) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"github.com/o/r", "github.com/o/r", true},
      {"github.com/o/r/v2", "github.com/o/r", true},
      {"github.com/o/r/v17", "github.com/o/r", true},
      {"github.com/o/r/v1", "github.com/o/r", false},
      {"github.com/o/r/v0", "github.com/o/r", false},
      {"github.com/o/r/v02", "github.com/o/r", false},
      {"github.com/o/r/v2x", "github.com/o/r", false},
      {"github.com/o/r/sub", "github.com/o/r", false},
      {"github.com/o/rx", "github.com/o/r", false},
      {"mvdan.cc/sh/v3", "github.com/mvdan/sh", false},
      {"github.com/O/R", "github.com/o/r", false},
  };
  for (const auto& [module, importPath, matches] : cases) {
    EXPECT_EQ(modulePathMatches(module, importPath), matches) << module << " for " << importPath;
  }
}

// The two names of a path's project: go install's (only a Go major-version
// element is passed over) and %{_name}'s (any "v" and digits). They differ
// exactly where the element is v0, v1 or has a leading zero.
TEST(ModulePathNames, InstalledNameAndSpecNameDifferOnlyOnVersionLikeElements) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"github.com/o/tool", "tool", "tool"},
      {"github.com/o/tool/v2", "tool", "tool"},
      {"github.com/o/tool/v17", "tool", "tool"},
      {"github.com/o/tool/v1", "v1", "tool"},
      {"github.com/o/tool/v0", "v0", "tool"},
      {"github.com/o/tool/v02", "v02", "tool"},
      {"github.com/o/tool/v2x", "v2x", "v2x"},
      {"github.com/o/tool/v", "v", "v"},
      {"gopkg.in/yaml.v3", "yaml.v3", "yaml.v3"},
      {"v2", "v2", "v2"},
      {"example.com/v3", "example.com", "example.com"},
  };
  for (const auto& [path, installed, specName] : cases) {
    EXPECT_EQ(installedName(path), installed) << path;
    EXPECT_EQ(upstreamNameOf(path), specName) << path;
  }
}

TEST(ModulePathMajor, SlashVAndGopkgInForms) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"github.com/o/r", 0},        {"github.com/o/r/v2", 2},    {"github.com/o/r/v12", 12},
      {"github.com/o/r/v1", 0},     {"github.com/o/r/v02", 0},   {"github.com/o/r/v2beta", 0},
      {"v2", 0},                    {"github.com/o/r/v99999999999", 0},
      {"gopkg.in/yaml.v3", 3},      {"gopkg.in/yaml.v1", 1},     {"gopkg.in/yaml.v03", 0},
      {"gopkg.in/yaml.v3/sub", 0},  {"gopkg.in/yaml", 0},
  };
  for (const auto& [path, major] : cases) EXPECT_EQ(importPathMajor(path), major) << path;
}

}  // namespace
}  // namespace quarnel
