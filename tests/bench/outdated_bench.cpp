// Benchmark of `quarnel outdated` on the hermetic test network (not a test:
// it prints numbers). Publishes `repos` fixture repositories on github.com,
// each with a dozen release tags, writes `dirs` package directories in
// every state (up to date, newer release, snapshot behind its branch)
// spread over them, and times `quarnel outdated -jobs N` over all of them.
// Usage: outdated_bench [dirs [jobs [repos]]]   (default: 200 16, one repository a directory)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testnet.h"

namespace {

constexpr int64_t kStart = 1767225600;

std::string repoName(size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "r%03zu", i);
  return buf;
}

void writePackage(const std::string& cwd, const std::string& dir, const std::string& gopkg,
                  const std::string& version) {
  std::filesystem::create_directories(cwd + "/" + dir);
  testnet::writeFile(cwd + "/" + dir + "/" + dir + ".spec",
                     "%define go_import_path  " + gopkg + "\n\nName:           " + dir +
                         "\nVersion:        " + version + "\nRelease:        %autorelease\n");
}

int bench(size_t dirs, int jobs, size_t repos) {
  std::vector<std::unique_ptr<testnet::FixtureRepo>> published;
  std::vector<std::string> heads;
  for (size_t r = 0; r < repos; ++r) {
    auto repo = std::make_unique<testnet::FixtureRepo>();
    repo->write("go.mod", "module github.com/quarnel-bench/" + repoName(r) + "\n\ngo 1.19\n");
    for (int t = 0; t < 12; ++t) {
      repo->write("f.go", "package x\n// " + std::to_string(t) + "\n");
      heads.resize(r + 1);
      heads[r] = repo->commit("release", kStart + t * 86400);
      repo->tag("v1." + std::to_string(t) + ".0");
    }
    repo->publish("github.com", "/quarnel-bench/" + repoName(r));
    published.push_back(std::move(repo));
  }
  const std::string cwd = testnet::makeTempDir();
  std::vector<std::string> args = {"outdated", "-jobs", std::to_string(jobs)};
  for (size_t d = 0; d < dirs; ++d) {
    const size_t r = d % repos;
    const std::string gopkg = "github.com/quarnel-bench/" + repoName(r);
    const std::string dir = "p" + std::to_string(d);
    switch (d % 3) {
      case 0: writePackage(cwd, dir, gopkg, "1.11.0"); break;
      case 1: writePackage(cwd, dir, gopkg, "1.3.0"); break;
      default: writePackage(cwd, dir, gopkg, "0.git20260101.0000000\n%define commit_id 0000000"); break;
    }
    args.push_back(dir);
  }
  auto cpu = [] {
    struct rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double cpuBefore = cpu();
  auto start = std::chrono::steady_clock::now();
  auto run = testnet::runQuarnel(args, {.cwd = cwd});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // quarnel and every git it ran (children waited for count in).
  const double cpuSeconds = cpu() - cpuBefore;
  size_t rows = 0;
  for (char c : run.out) rows += c == '\n';
  std::printf("outdated: %zu package directories (%zu repositories), -jobs %d: %.2f s wall, %.2f s CPU of quarnel "
              "and its git children, exit %d, %zu rows\n",
              dirs, repos, jobs, seconds, cpuSeconds, run.exitStatus, rows > 0 ? rows - 1 : 0);
  if (run.exitStatus != 0) std::fprintf(stderr, "%s\n%s", run.out.c_str(), run.err.c_str());
  return run.exitStatus == 0 && rows == dirs + 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  testnet::setUp();  // first, while the process has a single thread
  if (!testnet::available()) {
    std::fprintf(stderr, "outdated_bench: the test network cannot be built here: %s\n",
                 testnet::skipReason().c_str());
    return 1;
  }
  size_t dirs = argc > 1 ? std::stoul(argv[1]) : 200;
  int jobs = argc > 2 ? std::stoi(argv[2]) : 16;
  size_t repos = argc > 3 ? std::stoul(argv[3]) : dirs;
  int status = bench(dirs, jobs, repos);
  testnet::tearDown();
  return status;
}
