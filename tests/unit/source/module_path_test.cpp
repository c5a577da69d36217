// go.mod's module path against the import path, and the main packages of
// go list's output.
#include <gtest/gtest.h>

#include "source/toolchain.h"

namespace quarnel {
namespace {

// The module path must equal the import path or add one element, v and a number from 2 up without
// a leading zero. Case matters, and a module path on another host is no match even if it serves
// the same project.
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

// Each line is a path and a package name, and the name must be exactly main, so m/x with mainly is
// dropped. Examples stay in here; leaving them out is up to defaultCommands.
TEST(MainPackagesIn, EveryMainOutsideVendorInOrder) {
  EXPECT_EQ(mainPackagesIn("m main\nm/lib lib\nm/cmd/a main\nm/vendor/x/y main\nm/examples/e main\nm/x mainly\n"),
            (std::vector<std::string>{"m", "m/cmd/a", "m/examples/e"}));
  EXPECT_EQ(mainPackagesIn(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarnel
