// How long the licence matcher takes: the one-time preparation of the
// reference texts, then per licence file one match as a single text and
// one as a licence file, for Debian's copies of the licences (or the files
// given as arguments). Not a test: it prints.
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

  // Per file: the text as one licence, then as a licence file (several
  // texts and notices looked for). A number appended in each round keeps
  // the file matcher's memo from answering, as it would for the repeats of
  // a vendor tree.
  constexpr int kRounds = 50;
  double textTotal = 0, fileTotal = 0;
  for (const auto& path : paths) {
    std::string text = readAll(path);
    std::string id;
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) id = quarnel::matchLicenseText(text);
    const double textMs = millisecondsSince(start) / kRounds;
    std::string ids;
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      auto match = quarnel::matchLicenseFileText(text + "\n" + std::to_string(i) + "\n");
      ids.clear();
      for (const auto& one : match.ids) ids += (ids.empty() ? "" : "+") + one;
    }
    const double fileMs = millisecondsSince(start) / kRounds;
    textTotal += textMs;
    fileTotal += fileMs;
    std::printf("%-40s %7zu bytes  text %8.3f ms  %-14s  file %8.3f ms  %s\n", path.c_str(), text.size(), textMs,
                id.empty() ? "(none)" : id.c_str(), fileMs, ids.empty() ? "(none)" : ids.c_str());
  }
  std::printf("total: text %.3f ms, file %.3f ms\n", textTotal, fileTotal);
}
