// Entry of the end-to-end tests: the test network is built first, while the
// process still has a single thread (unshare of a user namespace needs it).
#include <gtest/gtest.h>

#include <cstring>

#include "testnet.h"

namespace {

// Every test starts on an empty server.
class ResetBetweenTests : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { testnet::reset(); }
};

bool onlyListing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // ctest lists the tests once and then runs each in a process of its own:
  // the listing needs no network.
  bool listing = onlyListing(argc, argv);
  if (!listing) testnet::setUp();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
  int rc = RUN_ALL_TESTS();
  if (!listing) testnet::tearDown();
  return rc;
}
