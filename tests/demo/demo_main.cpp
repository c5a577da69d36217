// Whole runs of quarnel that need no internet, on the hermetic test network:
// - `quarnel_demo`: the bundled tidewater module is served as github.com's
//   quarnel-demo/tidewater, and the real binary packs it into ./demo-out;
// - `quarnel_demo deps`: the fixture closure of the deps tests is served
//   under github.com/quarnel-deps, and `quarnel deps` reports what a
//   distribution with a small provides file lacks of it (the tree, the
//   build order and the build groups), then packs all of it with -pack
//   into ./demo-out (the table), and prints the build groups as a chain
//   build argument list from -json with jq.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "deps_fixture.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

namespace fs = std::filesystem;

// A fresh ./demo-out.
fs::path freshOutput() {
  const fs::path out = fs::absolute("demo-out");
  fs::remove_all(out);
  fs::create_directories(out);
  return out;
}

void listFiles(const testnet::RunResult& run) {
  std::cout << "--- files left in demo-out:\n";
  for (const auto& f : run.files()) std::cout << "  " << f << "\n";
}

int packDemo() {
  const fs::path out = freshOutput();
  tidewater::Published published;
  const std::string command = "quarnel pack " + tidewater::kGopkg;
  auto run = testnet::runQuarnel({"pack", tidewater::kGopkg}, {.cwd = out.string()});

  std::cout << "$ cd demo-out && " << command << "\n" << run.err << run.out;
  listFiles(run);
  for (const auto& f : run.files()) {
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".spec") == 0) {
      std::cout << "--- " << f << ":\n" << run.readFile(f);
    }
  }
  return run.exitStatus;
}

int depsDemo() {
  const fs::path out = freshOutput();
  auto modules = depsfixture::publishModules(depsfixture::exampleClosure());
  const std::string provides = (out / "provides.txt").string();
  testnet::writeFile(provides, depsfixture::kExampleProvides);
  const std::string root = "github.com/quarnel-deps/app";

  std::cout << "$ cd demo-out && cat provides.txt\n" << depsfixture::kExampleProvides;
  std::cout << "\n$ quarnel deps -provides provides.txt " << root << "\n";
  auto report = testnet::runQuarnel({"deps", "-provides", "provides.txt", root}, {.cwd = out.string()});
  std::cout << report.err << report.out;
  std::cout << "(exit status " << report.exitStatus << ": ghost and gitlab.com/lost/mod cannot be analysed)\n";

  std::cout << "\n$ quarnel deps -provides provides.txt -pack -jobs 4 " << root << "\n";
  auto packed = testnet::runQuarnel({"deps", "-provides", "provides.txt", "-pack", "-jobs", "4", root},
                                    {.cwd = out.string()});
  std::cout << packed.out;
  std::cout << "(exit status " << packed.exitStatus << "; standard error as above)\n";
  listFiles(packed);

  std::cout << "\n$ quarnel deps -json -provides provides.txt " << root
            << " | jq -r '[.build_groups[] | join(\" \")] | join(\" : \")'\n";
  auto json = testnet::runQuarnel({"deps", "-json", "-provides", "provides.txt", root}, {.cwd = out.string()});
  testnet::writeFile((out / "deps.json").string(), json.out);
  auto chain = testnet::runProgram({"jq", "-r", "[.build_groups[] | join(\" \")] | join(\" : \")", "deps.json"},
                                   {.cwd = out.string()});
  std::cout << (chain.exitStatus == 0 ? chain.out : "(jq is missing: scripts/install-deps)\n");
  fs::remove(out / "deps.json");
  return packed.files().empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "pack";
  if (which != "pack" && which != "deps") {
    std::cerr << "usage: quarnel_demo [pack|deps]\n";
    return 2;
  }
  testnet::setUp();  // first, while the process has a single thread
  if (!testnet::available()) {
    std::cerr << "demo: the test network cannot be built here: " << testnet::skipReason() << "\n";
    return 1;
  }
  int status = which == "deps" ? depsDemo() : packDemo();
  testnet::tearDown();
  return status;
}
