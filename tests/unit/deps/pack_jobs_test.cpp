// The reason a pack job gives, read from its log.
#include "deps/pack_jobs.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(PackJobs, ReasonIsTheLastLogLine) {
  struct Case {
    std::string log, reason;
  };
  // Blank lines at the end are skipped, and indentation and a leading date and time are removed. A
  // carriage return ends a line too, so progress output such as "1.00 KiB\r\r" does not become
  // part of the reason.
  const std::vector<Case> cases = {
      {"", ""},
      {"2026/01/02 03:04:05 Could not create spec file: x\n", "Could not create spec file: x"},
      {"a\n2026/01/02 03:04:05 Done!\n\nPackaging successfully created in /d\n    Binary: b\n\n",
       "Binary: b"},
      {"2026/01/02 03:04:05 fatal one\n\r  \r\r\n\n", "fatal one"},
      {"go get: 1.00 KiB\r\rno timestamp here", "no timestamp here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.log));
    EXPECT_EQ(lastLogLine(c.log), c.reason);
  }
}

}  // namespace
}  // namespace quarnel
