// The main packages of go list's output.
#include <gtest/gtest.h>

#include "source/toolchain.h"

namespace quarnel {
namespace {

// Each line is a path and a package name, and the name must be exactly main, so m/x with mainly is
// dropped. Examples stay in here; leaving them out is up to defaultCommands.
TEST(MainPackagesIn, EveryMainOutsideVendorInOrder) {
  EXPECT_EQ(mainPackagesIn("m main\nm/lib lib\nm/cmd/a main\nm/vendor/x/y main\nm/examples/e main\nm/x mainly\n"),
            (std::vector<std::string>{"m", "m/cmd/a", "m/examples/e"}));
  EXPECT_EQ(mainPackagesIn(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarnel
