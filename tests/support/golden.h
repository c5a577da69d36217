// Golden files: written text compared with its reviewed copy, the one way
// for the unit and the end-to-end tests alike. With QUARNEL_UPDATE_GOLDEN=1
// in the environment the copies are rewritten instead of compared; review
// every rewritten line before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quarnel::test {

/// Whether this run rewrites the golden files (QUARNEL_UPDATE_GOLDEN=1).
inline bool updatingGolden() {
  const char* update = std::getenv("QUARNEL_UPDATE_GOLDEN");
  return update != nullptr && std::string_view(update) == "1";
}

/// The golden file at `path`; a missing or empty one fails the test.
inline std::string readGoldenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_FALSE(text.empty()) << "missing golden file " << path;
  return text;
}

/// Compares `actual` with the golden file at `path`, or rewrites the file
/// (making its directory) when the run updates them.
inline void expectGoldenFile(const std::string& path, const std::string& actual) {
  if (updatingGolden()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, readGoldenFile(path)) << "golden file " << path;
}

}  // namespace quarnel::test
