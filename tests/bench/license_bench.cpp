// How long the licence matcher takes: the one-time preparation of the
// reference texts, then one match per licence file, for Debian's copies of
// the licences (or the files given as arguments). Not a test: it prints.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/license_match.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
      if (entry.is_regular_file()) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
  }
  auto start = Clock::now();
  (void)quarnel::matchLicenseText("");
  (void)quarnel::matchLicenseText("warm up");
  std::printf("preparing %zu reference texts: %.2f ms\n", quarnel::referenceLicenses().size(), millisecondsSince(start));

  constexpr int kRounds = 50;
  for (const auto& path : paths) {
    std::string text = readAll(path);
    std::string id;
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) id = quarnel::matchLicenseText(text);
    std::printf("%-40s %7zu bytes  %8.3f ms  %s\n", path.c_str(), text.size(), millisecondsSince(start) / kRounds,
                id.empty() ? "(none)" : id.c_str());
  }
}
