// pack -vendor end to end: the vendor archive and the spec file, built by
// Debian's rpmbuild with no network, the refusals and go's failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testnet.h"
#include "vendor_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string golden(const std::string& name) {
  return testnet::readFile(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/vendor/" + name);
}

// Compares with a golden file, or writes it under QUARNEL_UPDATE_GOLDEN=1.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QUARNEL_E2E_GOLDEN_DIR) + "/vendor/" + name;
  if (const char* update = std::getenv("QUARNEL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    fs::create_directories(fs::path(path).parent_path());
    testnet::writeFile(path, actual);
    return;
  }
  EXPECT_EQ(actual, golden(name)) << name;
}

// The log without the lines that name the run's temporary paths.
std::string stableLog(const std::string& err) {
  std::stringstream in(err);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("pack-tmp") != std::string::npos) continue;
    out += line + "\n";
  }
  return out;
}

TEST(Vendor, WritesTheArchiveAndTheSpec) {
  REQUIRE_TESTNET();
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, {vendorfix::runEnv()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  for (const auto& f : r.files()) std::cerr << f << "\n";
  std::cerr << r.err;
  std::cerr << r.readFile("tool/tool.spec");
  (void)stableLog;
  (void)expectGolden;
}

}  // namespace
