// The status line of the deps command.
#include "terminal/status_line.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(StatusLine, TextFitsOneTerminalLine) {
  EXPECT_EQ(StatusLine::text("analysed", 3, 2, 5, ""), "analysed 3, running 2, waiting 5");
  EXPECT_EQ(StatusLine::text("packed", 0, 1, 0, "packing github.com/a/b"),
            "packed 0, running 1, waiting 0: packing github.com/a/b");
  EXPECT_EQ(StatusLine::text("analysed", 1, 1, 1, "cloning " + std::string(100, 'x')).size(), 79u);
}

}  // namespace
}  // namespace quarnel
