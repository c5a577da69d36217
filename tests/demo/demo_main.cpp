// A whole run of quarnel that needs no internet: the bundled tidewater
// module is served on the hermetic test network as github.com's
// quarnel-demo/tidewater, and the real binary packs it into ./demo-out.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "testnet.h"
#include "tidewater_fixture.h"

int main() {
  namespace fs = std::filesystem;
  testnet::setUp();  // first, while the process has a single thread
  if (!testnet::available()) {
    std::cerr << "demo: the test network cannot be built here: " << testnet::skipReason() << "\n";
    return 1;
  }
  const fs::path out = fs::absolute("demo-out");
  fs::remove_all(out);
  fs::create_directories(out);

  tidewater::Published published;
  const std::string command = "quarnel pack " + tidewater::kGopkg;
  auto run = testnet::runQuarnel({"pack", tidewater::kGopkg}, {.cwd = out.string()});

  std::cout << "$ cd demo-out && " << command << "\n" << run.err << run.out;
  std::cout << "--- files left in demo-out:\n";
  for (const auto& f : run.files()) std::cout << "  " << f << "\n";
  for (const auto& f : run.files()) {
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".spec") == 0) {
      std::cout << "--- " << f << ":\n" << run.readFile(f);
    }
  }
  testnet::tearDown();
  return run.exitStatus;
}
