// What the benchmarks on the test network share.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include "testnet.h"

namespace bench {

/// Builds the test network; says why on standard error and returns false
/// when it cannot be built. First thing in main, while the process has a
/// single thread.
inline bool startTestnet(const char* name) {
  testnet::setUp();
  if (testnet::available()) return true;
  std::fprintf(stderr, "%s: the test network cannot be built here: %s\n", name, testnet::skipReason().c_str());
  return false;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
