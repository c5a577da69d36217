// What -vendor costs beside its children. Not a test: it prints.
//  1. Licence detection over a vendor tree of N modules (default 300, and
//     ten times as many for the memory it takes), as the vendor step runs
//     it: one detectLicense per bundled module directory, the references
//     prepared on first use.
//  2. A whole `pack -vendor` of the fixture program on the test network:
//     the CPU time of quarnel itself against that of its children (git, go,
//     tar, xz; each under a bash that reports `times`), and quarnel's peak
//     resident memory.
// Use a Release build for figures: ninja -C build-bench vendor_bench.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "metadata/license.h"
#include "metadata/license_match.h"
#include "testnet.h"
#include "vendor_fixture.h"

namespace {

namespace fs = std::filesystem;

// Reference texts as modules ship them: a copyright line of their own, and
// now and then a NOTICE or a second licence file.
void makeVendorTree(const std::string& root, size_t modules) {
  const auto refs = quarnel::referenceLicenses();
  for (size_t i = 0; i < modules; ++i) {
    const std::string dir = root + "/example.test/owner" + std::to_string(i % 17) + "/m" + std::to_string(i);
    fs::create_directories(dir);
    const auto& ref = refs[i % refs.size()];
    testnet::writeFile(dir + "/LICENSE", "Copyright (c) " + std::to_string(2000 + i % 25) + " Author " +
                                             std::to_string(i) + "\n\n" + std::string(ref.text));
    if (i % 5 == 0) testnet::writeFile(dir + "/NOTICE", "Module " + std::to_string(i) + "\nCopyright the authors\n");
    if (i % 7 == 0) testnet::writeFile(dir + "/COPYING", std::string(refs[(i + 3) % refs.size()].text));
  }
}

long maxRssKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void benchLicenseDetection(size_t modules) {
  const std::string root = testnet::makeTempDir();
  makeVendorTree(root, modules);
  std::vector<std::string> dirs;
  for (const auto& owner : fs::directory_iterator(root + "/example.test")) {
    for (const auto& m : fs::directory_iterator(owner.path())) dirs.push_back(m.path().string());
  }
  const long rssBefore = maxRssKiB();
  const auto start = std::chrono::steady_clock::now();
  size_t named = 0;
  for (const auto& dir : dirs) named += quarnel::detectLicense(dir).expression.empty() ? 0 : 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("licence detection: %zu modules in %.3f s (%.2f ms each), %zu named; peak RSS %ld KiB (+%ld)\n",
              dirs.size(), seconds, seconds * 1000 / static_cast<double>(dirs.size()), named, maxRssKiB(),
              maxRssKiB() - rssBefore);
  fs::remove_all(root);
}

// "0m0.123s 0m0.045s" -> seconds of the two fields.
double timesLineSeconds(const std::string& line) {
  double total = 0;
  int minutes = 0;
  double seconds = 0;
  const char* p = line.c_str();
  int used = 0;
  while (std::sscanf(p, " %dm%lfs%n", &minutes, &seconds, &used) == 2) {
    total += minutes * 60 + seconds;
    p += used;
  }
  return total;
}

// The bash `times` records in `log`: per run, the shell's own line and its
// children's; returns the sum of both.
double loggedSeconds(const std::string& log) {
  double total = 0;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    total += timesLineSeconds(log.substr(at, end - at));
    at = end + 1;
  }
  return total;
}

void benchRun(bool vendor) {
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  const std::string dir = testnet::makeTempDir();
  const std::string bin = dir + "/bin", childLog = dir + "/children", ownLog = dir + "/quarnel", hwm = dir + "/hwm";
  fs::create_directories(bin);
  for (const char* tool : {"git", "go", "tar", "xz"}) {
    std::string real = testnet::runProgram({"sh", "-c", std::string("command -v ") + tool}).out;
    real = real.substr(0, real.find('\n'));
    const std::string wrapper = bin + "/" + tool;
    testnet::writeFile(wrapper, "#!/bin/bash\n\"" + real + "\" \"$@\"\nrc=$?\ntimes >> " + childLog + "\nexit $rc\n");
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  testnet::RunOptions o;
  o.env = vendorfix::runEnv();
  o.env.push_back(std::string("QUARNEL=") + QUARNEL_BINARY);
  // A wrapper to run quarnel under (a profiler), for a look at its own time.
  if (const char* wrap = std::getenv("VENDOR_BENCH_WRAP")) o.env.push_back(std::string("VENDOR_BENCH_WRAP=") + wrap);
  o.pathPrefix = bin;
  const auto start = std::chrono::steady_clock::now();
  // The inner bash reports the CPU time of quarnel and everything below
  // it; the outer one samples quarnel's peak memory (its own children,
  // grep and sleep, stay out of the figure).
  const std::string inner = bin + "/timed-quarnel";
  testnet::writeFile(inner, "#!/bin/bash\n\"${VENDOR_BENCH_WRAP:-$QUARNEL}\" \"$@\"\nrc=$?\ntimes > " + ownLog +
                                "\nexit $rc\n");
  fs::permissions(inner, fs::perms::owner_all);
  testnet::RunResult r = testnet::runProgram(
      {"bash", "-c",
       "\"$0\" pack " + std::string(vendor ? "-vendor " : "-allow_unknown_hoster ") +
           "github.com/owner/tool & pid=$!\n"
           "while [ -r /proc/$pid/status ]; do q=$(pgrep -P $pid -x quarnel || echo $pid); "
           "v=$(grep VmHWM /proc/$q/status) && [ -n \"$v\" ] && echo \"$v\" > " + hwm + "; sleep 0.01; done\n"
           "wait $pid",
       inner},
      o);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.exitStatus != 0) {
    std::printf("pack failed:\n%s\n", r.err.c_str());
    return;
  }
  // The outer shell's children line holds quarnel and everything below it.
  std::string own = testnet::readFile(ownLog);
  const double total = timesLineSeconds(own.substr(own.find('\n') + 1));
  const double children = loggedSeconds(testnet::readFile(childLog));
  long peak = 0;
  std::sscanf(testnet::readFile(hwm).c_str(), "VmHWM: %ld", &peak);
  std::printf("pack%s: %.2f s wall; CPU %.3f s in all, %.3f s in git/go/tar/xz, %.3f s in quarnel itself "
              "(%.1f %% of its children's); quarnel's peak RSS %ld KiB\n",
              vendor ? " -vendor" : "", wall, total, children, total - children, 100 * (total - children) / children, peak);
}

}  // namespace

int main(int argc, char** argv) {
  testnet::setUp();
  if (!testnet::available()) {
    std::fprintf(stderr, "vendor_bench: %s\n", testnet::skipReason().c_str());
    return 1;
  }
  const size_t modules = argc > 1 ? std::stoul(argv[1]) : 300;
  benchLicenseDetection(modules);
  benchLicenseDetection(modules * 10);
  benchRun(true);
  benchRun(false);
  testnet::tearDown();
  return 0;
}
