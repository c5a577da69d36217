// Whole runs of quarnel that need no internet, on the hermetic test network:
// - `quarnel_demo`: the bundled tidewater module is served as github.com's
//   quarnel-demo/tidewater, and the real binary packs it into ./demo-out;
// - `quarnel_demo deps`: the fixture closure of the deps tests is served
//   under github.com/quarnel-deps, and `quarnel deps` reports what a
//   distribution with a small provides file lacks of it (the tree, the
//   build order and the build groups), then packs all of it with -pack
//   into ./demo-out (the table), and prints the build groups as a chain
//   build argument list from -json with jq;
// - `quarnel_demo vendor`: a vendored program of three commands is served
//   as github.com/owner/trio, packed with -vendor into ./demo-out and built
//   offline with `quarnel build -nodeps`; the package's file list and what
//   its command prints for --version end the demo.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "build_fixture.h"
#include "deps_fixture.h"
#include "testnet.h"
#include "tidewater_fixture.h"
#include "vendor_fixture.h"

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

// The log without go's download lines, which come in the order of its
// parallel downloads.
std::string withoutDownloads(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    if (log.compare(at, 16, "go: downloading ") != 0) out += log.substr(at, end - at);
    at = end;
  }
  return out;
}

int vendorDemo() {
  const fs::path out = freshOutput();
  testnet::FixtureRepo repo;
  buildfix::publishTrio(repo);
  const std::string gopkg = buildfix::kTrioGopkg;
  std::cout << "$ cd demo-out && quarnel pack -vendor " << gopkg << "\n";
  auto packed = testnet::runQuarnel({"pack", "-vendor", gopkg}, {.env = vendorfix::runEnv(), .cwd = out.string()});
  std::cout << withoutDownloads(packed.err) << packed.out;
  if (packed.exitStatus != 0) return packed.exitStatus;

  std::cout << "\n$ quarnel build -nodeps trio\n";
  auto built = testnet::runQuarnel({"build", "-nodeps", "trio"}, {.cwd = out.string()});
  std::cout << built.err << built.out;
  listFiles(built);
  if (built.exitStatus != 0) return built.exitStatus;

  const std::string rpm = "results/trio/trio-1.0.0-1.x86_64.rpm";
  std::cout << "\n$ rpm -qlp " << rpm << "\n";
  auto listed = testnet::runProgram({"rpm", "-qlp", rpm}, {.cwd = out.string()});
  std::cout << listed.out << listed.err;
  const std::string root = (out / "root").string();
  fs::create_directories(root);
  auto unpacked =
      testnet::runProgram({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", (out / rpm).string()}, {.cwd = root});
  if (unpacked.exitStatus != 0) {
    std::cout << unpacked.err;
    return 1;
  }
  std::cout << "\n$ trio --version   # /usr/bin/trio of the package\n";
  auto version = testnet::runProgram({root + "/usr/bin/trio", "--version"});
  std::cout << version.out << version.err;
  fs::remove_all(root);
  return version.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "pack";
  if (which != "pack" && which != "deps" && which != "vendor") {
    std::cerr << "usage: quarnel_demo [pack|deps|vendor]\n";
    return 2;
  }
  testnet::setUp();  // first, while the process has a single thread
  if (!testnet::available()) {
    std::cerr << "demo: the test network cannot be built here: " << testnet::skipReason() << "\n";
    return 1;
  }
  int status = which == "deps" ? depsDemo() : which == "vendor" ? vendorDemo() : packDemo();
  testnet::tearDown();
  return status;
}
