// Benchmark of one `quarnel pack` run's own overhead (not a test: it prints
// numbers). A large module (by default 163 MiB in 2,622 files: Go packages,
// a vendor directory, big test data) is published on github.com without a
// tag, so that the run makes the local tar.xz; then `quarnel pack` runs
// several times with git, go and tar replaced on PATH by wrappers that
// record the wall time of each real child. quarnel's own share is the run's
// wall time less the time in which a child ran (one after the other, but
// tar and xz side by side): the clone, the version, go list, tar and xz
// are theirs; the walks of the
// checkout, the removal of the workspace, the copy of the tarball, the
// metadata lookups and the spec are quarnel's. A wrapper makes each child
// dearer by a shell start; that cost (a wrapped /bin/true less a bare one)
// is taken off the own share once per child. Then, at xz's default preset,
// pack's wall time beside that of `tar cJf` of the same checkout by hand
// (one xz thread), with the processor count.
// Usage: pack_bench [MiB] [files] [runs]   (default: 163 2622 5)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testnet.h"
#include "testnet_bench.h"
#include "tidewater_fixture.h"

namespace {

const std::string kOwner = "quarnel-bench";
const std::string kRepo = "large";
const std::string kGopkg = "github.com/" + kOwner + "/" + kRepo;

// Go source that go list reads quickly: a package clause, one import, and
// comment lines up to `bytes`.
std::string goFile(const std::string& package, size_t bytes, uint32_t seed) {
  std::string out = "package " + package + "\n\nimport \"strings\"\n\nvar _ = strings.ToUpper\n\n";
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < bytes) {
    x = x * 1103515245u + 12345u;
    out += "// line " + std::to_string(x) + " of the generated source, with some words " +
           std::to_string(x >> 7) + " to compress about as code does\n";
  }
  return out;
}

// Test data: a block of noise repeated, so that xz (which the run's tar
// child spends most of its time in) gets through it quickly.
std::string testData(size_t bytes, uint32_t seed) {
  const std::string block = testnet::noise(256 * 1024 + seed);
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) out.append(block, 0, std::min(block.size(), bytes - out.size()));
  return out;
}

// The module: 4 % of the files are big test data holding 3/4 of the bytes,
// 8 % are in vendor/, the rest are Go files in packages of 40 files each.
void publishModule(testnet::FixtureRepo& repo, size_t totalBytes, size_t files) {
  repo.write("go.mod", "module " + kGopkg + "\n\ngo 1.19\n");
  repo.write("LICENSE", testnet::readFile(std::string(QUARNEL_SOURCE_DIR) + "/data/licenses/MIT.txt"));
  repo.write("README.md", "# large\n\nA large module for the pack benchmark.\n");
  repo.write("cmd/large/main.go", "package main\n\nfunc main() {}\n");
  const size_t dataFiles = std::max<size_t>(1, files * 4 / 100);
  const size_t vendorFiles = files * 8 / 100;
  const size_t goFiles = files - dataFiles - vendorFiles - 4;
  const size_t dataBytes = totalBytes * 3 / 4 / dataFiles;
  const size_t sourceBytes = (totalBytes - dataBytes * dataFiles) / (goFiles + vendorFiles);
  for (size_t i = 0; i < dataFiles; ++i) {
    repo.write("testdata/blob" + std::to_string(i) + ".bin", testData(dataBytes, static_cast<uint32_t>(i)));
  }
  for (size_t i = 0; i < vendorFiles; ++i) {
    const std::string package = "dep" + std::to_string(i / 20);
    repo.write("vendor/example.test/" + package + "/f" + std::to_string(i) + ".go",
               goFile(package, sourceBytes, static_cast<uint32_t>(i)));
  }
  for (size_t i = 0; i < goFiles; ++i) {
    const std::string package = "pkg" + std::to_string(i / 40);
    repo.write("internal/" + package + "/f" + std::to_string(i) + ".go",
               goFile(package, sourceBytes, static_cast<uint32_t>(i + vendorFiles)));
  }
  repo.commit("Import", tidewater::kFirstCommit);
  repo.publish("github.com", "/" + kOwner + "/" + kRepo);
  testnet::serveGitHubRepo({.owner = kOwner,
                            .repo = kRepo,
                            .description = "A large module",
                            .licenseKey = "mit",
                            .readmeName = "README.md",
                            .readmeContent = "# large\n\nA large module for the pack benchmark.\n"});
}

std::string whichProgram(const std::string& name) {
  for (const char* dir : {"/usr/local/go/bin", "/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return name;
}

// A bash wrapper that runs `real` and appends "<parent pid> <start> <end>"
// (seconds) to `record`.
void writeWrapper(const std::string& path, const std::string& real, const std::string& record) {
  testnet::writeFile(path, "#!/bin/bash\n"
                           "s=$EPOCHREALTIME\n"
                           "'" + real + "' \"$@\"\n"
                           "rc=$?\n"
                           "e=$EPOCHREALTIME\n"
                           "echo \"$PPID $s $e\" >> '" + record + "'\n"
                           "exit $rc\n");
  ::chmod(path.c_str(), 0755);
}

// The wall time during which a child of `parent` in `record` ran (tar and
// xz run side by side: their overlap counts once), and how many there
// were. Grandchildren (go runs git, git runs itself) are inside their
// parent's time.
std::pair<double, size_t> childrenSeconds(const std::string& record, pid_t parent) {
  std::ifstream in(record);
  std::vector<std::pair<double, double>> spans;
  pid_t pid = 0;
  double s = 0, e = 0;
  while (in >> pid >> s >> e) {
    if (pid == parent) spans.emplace_back(s, e);
  }
  std::sort(spans.begin(), spans.end());
  double sum = 0, reached = 0;
  for (auto [from, to] : spans) {
    from = std::max(from, reached);
    if (to > from) sum += to - from;
    reached = std::max(reached, to);
  }
  return {sum, spans.size()};
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::startTestnet("pack_bench")) return 1;
  const size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 163;
  const size_t files = argc > 2 ? std::stoul(argv[2]) : 2622;
  const int runs = argc > 3 ? std::stoi(argv[3]) : 5;

  testnet::FixtureRepo repo;
  publishModule(repo, mebibytes << 20, files);

  const std::string dir = testnet::makeTempDir();
  const std::string bin = dir + "/bin";
  const std::string record = dir + "/children";
  ::mkdir(bin.c_str(), 0755);
  for (const char* name : {"git", "go", "tar", "xz"}) writeWrapper(bin + "/" + name, whichProgram(name), record);

  // What a wrapper adds to a run: running /bin/true through it less
  // running /bin/true itself, each at its fastest.
  const std::string probe = dir + "/probe";
  writeWrapper(probe, "/bin/true", dir + "/probe-record");
  auto fastest = [](const std::vector<std::string>& argv) {
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      testnet::runProgram(argv);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const double wrapperCost = std::max(0.0, fastest({probe}) - fastest({"/bin/true"}));

  std::vector<double> walls, own, children;
  size_t childCount = 0;
  for (int i = 0; i <= runs; ++i) {  // the first run warms the go caches
    ::unlink(record.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t quarnel = 0;
    // xz at its fastest preset: the children's time is not what is measured.
    auto run = testnet::runQuarnel({"pack", kGopkg}, {.env = {"XZ_OPT=-0"},
                                                      .pathPrefix = bin,
                                                      .onStart = [&](pid_t p) { quarnel = p; }});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitStatus != 0) {
      std::fprintf(stderr, "pack failed with status %d\n%s", run.exitStatus, run.err.c_str());
      return 1;
    }
    if (i == 0) continue;
    auto [childWall, count] = childrenSeconds(record, quarnel);
    childCount = count;
    walls.push_back(wall);
    children.push_back(childWall);
    own.push_back(wall - childWall - wrapperCost * static_cast<double>(count));
  }
  std::printf("pack of a %zu MiB, %zu-file snapshot: wall %.2f s, children (%zu: git, go, tar, xz) %.2f s, "
              "own %.3f s (median of %d; fastest own %.3f s; wrapper cost %.1f ms each taken off)\n",
              mebibytes, files, bench::median(walls), childCount, bench::median(children), bench::median(own), runs,
              *std::min_element(own.begin(), own.end()), wrapperCost * 1000);

  // At xz's default preset: pack beside `tar cJf` of the same checkout by
  // hand, which runs one xz thread.
  std::vector<double> packWalls, packOwn, byHand;
  for (int i = 0; i < std::max(1, runs / 2); ++i) {
    ::unlink(record.c_str());
    pid_t quarnel = 0;
    testnet::RunResult run;
    const double wall = secondsOf([&] {
      run = testnet::runQuarnel({"pack", kGopkg}, {.pathPrefix = bin, .onStart = [&](pid_t p) { quarnel = p; }});
    });
    if (run.exitStatus != 0) {
      std::fprintf(stderr, "pack failed with status %d\n%s", run.exitStatus, run.err.c_str());
      return 1;
    }
    auto [childWall, count] = childrenSeconds(record, quarnel);
    packWalls.push_back(wall);
    packOwn.push_back(wall - childWall - wrapperCost * static_cast<double>(count));
    const std::string checkout = testnet::makeTempDir();
    testnet::runProgram({"git", "clone", "-q", repo.dir(), checkout + "/" + kRepo});
    byHand.push_back(secondsOf([&] {
      testnet::runProgram({"tar", "-C", checkout, "-cJf", checkout + "/by-hand.tar.xz", "--exclude=.git",
                           "--exclude=Godeps/_workspace", kRepo});
    }));
  }
  const double packWall = bench::median(packWalls), handWall = bench::median(byHand);
  std::printf("at xz's default preset on %d processors: pack wall %.2f s (own %.3f s), tar cJf by hand %.2f s: "
              "%.2f x (median of %zu)\n",
              quarnel::processorCount(), packWall, bench::median(packOwn), handWall, packWall / handWall, byHand.size());
  testnet::tearDown();
  return 0;
}
