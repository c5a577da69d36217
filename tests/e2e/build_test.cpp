// quarnel build end to end, with Debian's rpmbuild offline (-nodeps: the
// Go toolchain here is no rpm package): a vendored program packed on the
// test network, specs written for one behaviour each, refusals, failures,
// builds side by side, an interrupt and a build that tries the network.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "build_fixture.h"
#include "testnet.h"
#include "vendor_fixture.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void requireRpmTools() {
  for (const char* tool : {"rpmbuild", "rpmspec", "rpm", "bash"}) {
    if (testnet::runProgram({"sh", "-c", std::string("command -v ") + tool}).exitStatus != 0) {
      GTEST_SKIP() << tool << " is not installed";
    }
  }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The log with the run's directory as $CWD and a build's duration as N.
std::string stableErr(const testnet::RunResult& r) {
  static const std::regex duration(R"( in (\d+h)?(\d+m)?\d+s: )");
  return std::regex_replace(replaceAll(r.err, r.cwd, "$CWD"), duration, " in N: ");
}

// Rows of cells in columns two blanks apart, as the tool prints its tables.
std::string columns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], row[i].size());
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      if (i + 1 < row.size()) out += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += "\n";
  }
  return out;
}

// The TIME cells of a build table, each checked for its form.
std::vector<std::string> timeCells(const std::string& table) {
  static const std::regex cell(R"(^\S+  .*?  +((\d+h)?(\d+m)?\d+s|-)  +\S)");
  std::vector<std::string> times;
  std::stringstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::smatch m;
    times.push_back(std::regex_search(line, m, cell) ? m[1].str() : "?");
  }
  return times;
}

// Every file below `dir` with its content (results and the rpm trees left out).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& f : testnet::listTree(dir)) {
    if (f.starts_with("results/") || f.ends_with("/")) continue;
    files[f] = testnet::readFile(dir + "/" + f);
  }
  return files;
}

// A package directory <cwd>/<name> whose spec has the given scripts and
// no Source: what one behaviour of build needs, built in a second.
void writePackage(const std::string& cwd, const std::string& name, const std::string& build,
                  const std::string& check = "", const std::string& preamble = "") {
  fs::create_directories(cwd + "/" + name);
  testnet::writeFile(cwd + "/" + name + "/" + name + ".spec",
                     "Name:           " + name + "\nVersion:        1.0\nRelease:        %autorelease\n"
                     "Summary:        A test package\nLicense:        MIT\nBuildArch:      noarch\n" + preamble +
                         "\n%description\nA test package.\n\n%build\n" + build +
                         "\n%install\nmkdir -p %{buildroot}%{_bindir}\n"
                         "printf '#!/bin/sh\\necho " + name + "\\n' > %{buildroot}%{_bindir}/" + name + "\n" +
                         (check.empty() ? "" : "\n%check\n" + check + "\n") + "\n%files\n%{_bindir}/" + name +
                         "\n\n%changelog\n%{?autochangelog}\n");
}

const std::string kStart =
    "Executing 'build' command...\n"
    "INFO: rpm 4.18.0 has no rpmautospec macros: building with %autorelease as 1 and %autochangelog as an empty "
    "%changelog\n";

testnet::RunResult packTrio() {
  testnet::FixtureRepo repo;
  buildfix::publishTrio(repo);
  return testnet::runQuarnel({"pack", "-vendor", buildfix::kTrioGopkg}, {vendorfix::runEnv()});
}

// The vendored program: built offline from the archives beside its
// directory, the three commands installed, the provides checked, the
// results placed and nothing else touched.
TEST(Build, VendoredProgramIsBuiltOfflineIntoResults) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  testnet::RunResult packed = packTrio();
  ASSERT_EQ(packed.exitStatus, 0) << packed.err;
  const auto before = snapshot(packed.cwd);

  testnet::RunResult r = testnet::runQuarnel({"build", "-nodeps", "trio"}, {.cwd = packed.cwd});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(stableErr(r), kStart +
                              "Building trio: rpmbuild -ba $CWD/trio/trio.spec, offline\n"
                              "Built trio in N: $CWD/results/trio\n");
  const auto times = timeCells(r.out);
  ASSERT_EQ(times.size(), 1u) << r.out;
  EXPECT_EQ(r.out, columns({{"PACKAGE", "RESULT", "TIME", "PACKAGES"},
                            {"trio", "built", times[0], "trio-1.0.0-1.src.rpm trio-1.0.0-1.x86_64.rpm"}}));
  EXPECT_EQ(testnet::listTree(packed.cwd + "/results"),
            (std::vector<std::string>{"trio/", "trio/build.log", "trio/trio-1.0.0-1.src.rpm",
                                      "trio/trio-1.0.0-1.x86_64.rpm"}));
  EXPECT_EQ(snapshot(packed.cwd), before) << "the package directory or the archives changed";
  EXPECT_EQ(testnet::listTree(r.tmpDir), std::vector<std::string>{}) << "the build tree was left behind";

  const std::string rpm = packed.cwd + "/results/trio/trio-1.0.0-1.x86_64.rpm";
  testnet::RunResult provides = testnet::runProgram({"rpm", "-qp", "--provides", rpm});
  EXPECT_EQ(provides.out, "bundled(golang(example.test/greet)) = 1.2.0\ntrio = 1.0.0-1\ntrio(x86-64) = 1.0.0-1\n");
  testnet::RunResult listed = testnet::runProgram({"sh", "-c", "rpm -qlp \"$0\" | grep ^/usr/bin/", rpm});
  EXPECT_EQ(listed.out, "/usr/bin/trio\n/usr/bin/trioctl\n/usr/bin/triod\n");
  const std::string log = testnet::readFile(packed.cwd + "/results/trio/build.log");
  EXPECT_TRUE(contains(log, "go test -mod=vendor ./...")) << "the check did not run";
}

// Refused before rpmbuild runs, nothing placed: a tag the host's rpm
// cannot read, a Source that is in neither place, a directory without its
// spec. A stand-in rpmbuild on PATH tells whether it ran.
TEST(Build, RefusalsComeBeforeRpmbuildAndPlaceNothing) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  const std::string standIn = testnet::makeTempDir();
  const std::string marker = testnet::makeTempDir() + "/rpmbuild-ran";
  testnet::writeFile(standIn + "/rpmbuild", "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
  fs::permissions(standIn + "/rpmbuild", fs::perms::owner_all);

  const std::string cwd = testnet::makeTempDir();
  const std::string lib = "golang-github-owner-lib";
  fs::create_directories(cwd + "/" + lib);
  fs::copy_file(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/spec/library.spec", cwd + "/" + lib + "/" + lib + ".spec");
  writePackage(cwd, "sourceless", "true", "",
               "Source0:        https://example.test/sourceless/archive/v%{version}.tar.gz#/%{name}-%{version}.tar.gz\n"
               "Patch1:         fix.patch\n");
  fs::create_directories(cwd + "/empty");

  testnet::RunResult r = testnet::runQuarnel({"build", "-nodeps", lib, "sourceless/", "empty"},
                                             {.pathPrefix = standIn, .cwd = cwd});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string libRefusal = "rpm 4.18.0 cannot read the tag BuildSystem (line 19; rpm reads it from 4.20 on)";
  const std::string sourceRefusal =
      "Source0 \"sourceless-1.0.tar.gz\" is missing: looked for \"sourceless-1.0.tar.gz\", "
      "\"sourceless_1.0.orig.tar.gz\" and \"sourceless_1.0.orig.tar.xz\" in the package directory and beside it";
  const std::string specRefusal = "no spec file empty.spec in the directory";
  EXPECT_EQ(stableErr(r), kStart + "Refused to build " + lib + ": " + libRefusal +
                              "\nRefused to build sourceless: " + sourceRefusal +
                              "\nRefused to build empty: " + specRefusal + "\n");
  EXPECT_EQ(r.out, columns({{"PACKAGE", "RESULT", "TIME", "PACKAGES"},
                            {lib, "refused: " + libRefusal, "-", "-"},
                            {"sourceless", "refused: " + sourceRefusal, "-", "-"},
                            {"empty", "refused: " + specRefusal, "-", "-"}}));
  EXPECT_FALSE(fs::exists(marker)) << "rpmbuild ran";
  EXPECT_FALSE(fs::exists(cwd + "/results"));
  EXPECT_EQ(testnet::listTree(r.tmpDir), std::vector<std::string>{});

  // With the tarball beside the directory under the name pack gives it,
  // only the patch is missing.
  testnet::writeFile(cwd + "/sourceless_1.0.orig.tar.xz", "");
  testnet::RunResult patch = testnet::runQuarnel({"build", "-nodeps", "sourceless"}, {.pathPrefix = standIn, .cwd = cwd});
  EXPECT_EQ(patch.exitStatus, 1);
  EXPECT_EQ(patch.out, columns({{"PACKAGE", "RESULT", "TIME", "PACKAGES"},
                                {"sourceless",
                                 "refused: Patch1 \"fix.patch\" is missing: looked for \"fix.patch\" in the package "
                                 "directory and beside it",
                                 "-", "-"}}));
  EXPECT_FALSE(fs::exists(marker)) << "rpmbuild ran";
}

// A build that fails in %check, and one whose requirements are missing:
// the log alone placed, the table names the line, exit 1; the other
// package of the run is built.
TEST(Build, FailuresPlaceTheLogAndNameTheirCause) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  const std::string cwd = testnet::makeTempDir();
  writePackage(cwd, "checked", "true", "sh -c 'echo \"--- FAIL: TestTide (0.00s)\"; exit 1'");
  writePackage(cwd, "fine", "true");
  testnet::RunResult r = testnet::runQuarnel({"build", "-nodeps", "checked", "fine"}, {.cwd = cwd});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string reason = "%check: --- FAIL: TestTide (0.00s)";
  EXPECT_EQ(stableErr(r), kStart +
                              "Building checked: rpmbuild -ba $CWD/checked/checked.spec, offline\n"
                              "Failed to build checked: " + reason + " (log: $CWD/results/checked/build.log)\n"
                              "Building fine: rpmbuild -ba $CWD/fine/fine.spec, offline\n"
                              "Built fine in N: $CWD/results/fine\n");
  const auto times = timeCells(r.out);
  ASSERT_EQ(times.size(), 2u) << r.out;
  EXPECT_EQ(r.out, columns({{"PACKAGE", "RESULT", "TIME", "PACKAGES"},
                            {"checked", "failed: " + reason, times[0], "-"},
                            {"fine", "built", times[1], "fine-1.0-1.src.rpm fine-1.0-1.noarch.rpm"}}));
  EXPECT_EQ(testnet::listTree(cwd + "/results"),
            (std::vector<std::string>{"checked/", "checked/build.log", "fine/", "fine/build.log",
                                      "fine/fine-1.0-1.noarch.rpm", "fine/fine-1.0-1.src.rpm"}));
  const std::string log = testnet::readFile(cwd + "/results/checked/build.log");
  EXPECT_TRUE(contains(log, "--- FAIL: TestTide (0.00s)\nerror: Bad exit status from ")) << log;

  // Without -nodeps rpmbuild checks the requirements itself.
  writePackage(cwd, "needy", "true", "", "BuildRequires:  quarnel-test-absent >= 2\nBuildRequires:  quarnel-test-gone\n");
  testnet::RunResult needy = testnet::runQuarnel({"build", "needy"}, {.cwd = cwd});
  EXPECT_EQ(needy.exitStatus, 1);
  const std::string missing = "missing build dependencies: quarnel-test-absent >= 2 and quarnel-test-gone (dnf "
                              "builddep $CWD/needy/needy.spec)";
  EXPECT_EQ(stableErr(needy), kStart +
                                  "Building needy: rpmbuild -ba $CWD/needy/needy.spec, offline\n"
                                  "Failed build dependencies of needy:\n"
                                  "    quarnel-test-absent >= 2\n"
                                  "    quarnel-test-gone\n"
                                  "Install them with: dnf builddep $CWD/needy/needy.spec\n"
                                  "Failed to build needy: " + missing + " (log: $CWD/results/needy/build.log)\n");
  EXPECT_EQ(needy.out, columns({{"PACKAGE", "RESULT", "TIME", "PACKAGES"},
                                {"needy", "failed: " + replaceAll(missing, "$CWD", cwd), timeCells(needy.out).at(0),
                                 "-"}}));
}

// Two directories with -jobs 2 run at once (each %build waits until the
// other has started), the table and -json in the order of the arguments,
// the results in -o.
TEST(Build, TwoDirectoriesSideBySideIntoO) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  const std::string cwd = testnet::makeTempDir();
  const std::string meet = testnet::makeTempDir();
  for (const auto& [self, other] : {std::pair<std::string, std::string>{"left", "right"}, {"right", "left"}}) {
    writePackage(cwd, self, "touch '" + meet + "/" + self + "'\n"
                            "for i in $(seq 600); do [ -e '" + meet + "/" + other + "' ] && exit 0; sleep 0.1; done\n"
                            "exit 1");
  }
  testnet::RunResult r =
      testnet::runQuarnel({"build", "-jobs", "2", "-json", "-nodeps", "-o", "out", "right", "left"}, {.cwd = cwd});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  static const std::regex seconds(R"("seconds": [0-9.]+)");
  EXPECT_EQ(std::regex_replace(replaceAll(r.out, cwd, "$CWD"), seconds, "\"seconds\": N"),
            "[\n"
            "  {\n"
            "    \"log\": \"$CWD/out/right/build.log\",\n"
            "    \"package\": \"right\",\n"
            "    \"packages\": [\n"
            "      \"$CWD/out/right/right-1.0-1.src.rpm\",\n"
            "      \"$CWD/out/right/right-1.0-1.noarch.rpm\"\n"
            "    ],\n"
            "    \"reason\": null,\n"
            "    \"result\": \"built\",\n"
            "    \"results_dir\": \"$CWD/out/right\",\n"
            "    \"seconds\": N\n"
            "  },\n"
            "  {\n"
            "    \"log\": \"$CWD/out/left/build.log\",\n"
            "    \"package\": \"left\",\n"
            "    \"packages\": [\n"
            "      \"$CWD/out/left/left-1.0-1.src.rpm\",\n"
            "      \"$CWD/out/left/left-1.0-1.noarch.rpm\"\n"
            "    ],\n"
            "    \"reason\": null,\n"
            "    \"result\": \"built\",\n"
            "    \"results_dir\": \"$CWD/out/left\",\n"
            "    \"seconds\": N\n"
            "  }\n"
            "]\n");
  EXPECT_FALSE(fs::exists(cwd + "/results"));
}

// An interrupt during %build stops every process of the build (rpmbuild,
// its shell and what that left running in the background), places the
// log and nothing else, removes the tree and ends by the signal.
TEST(Build, InterruptStopsTheWholeBuild) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  const std::string cwd = testnet::makeTempDir();
  const std::string marks = testnet::makeTempDir();
  writePackage(cwd, "slow",
               "sleep 600 &\necho $! >> '" + marks + "/pids'\necho $$ >> '" + marks + "/pids'\n"
               "touch '" + marks + "/started'\nsleep 600");
  std::unique_ptr<std::thread> signaller;
  testnet::RunOptions o;
  o.cwd = cwd;
  o.onStart = [&](pid_t pid) {
    signaller = std::make_unique<std::thread>([pid, marks] {
      for (int i = 0; i < 6000 && !fs::exists(marks + "/started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::kill(pid, SIGINT);
    });
  };
  testnet::RunResult r = testnet::runQuarnel({"build", "-nodeps", "slow"}, o);
  signaller->join();
  EXPECT_EQ(r.exitStatus, 128 + SIGINT) << r.err;
  EXPECT_EQ(stableErr(r), kStart +
                              "Building slow: rpmbuild -ba $CWD/slow/slow.spec, offline\n"
                              "Interrupted by signal: interrupt, removed the build trees\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testnet::listTree(cwd + "/results"), (std::vector<std::string>{"slow/", "slow/build.log"}));
  EXPECT_EQ(testnet::listTree(r.tmpDir), std::vector<std::string>{});
  std::stringstream pids(testnet::readFile(marks + "/pids"));
  int count = 0;
  for (std::string pid; std::getline(pids, pid); ++count) {
    // Gone, or a zombie waiting for the reaper it was handed to.
    const std::string stat = "/proc/" + pid + "/stat";
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      std::string text = fs::exists(stat) ? testnet::readFile(stat) : "";
      gone = text.empty() || contains(text, ") Z ");
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "process " << pid << " of the build still runs";
  }
  EXPECT_EQ(count, 2);
}

// A %build that tries the network sees loopback alone, up and with nothing
// listening, though the test network's server answers on 127.0.0.1:443
// outside; -network lets it through and says so.
TEST(Build, BuildSeesOnlyLoopback) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  const std::string cwd = testnet::makeTempDir();
  writePackage(cwd, "probe",
               "for i in $(tail -n +3 /proc/net/dev | cut -d: -f1); do echo \"interface: $i\"; done\n"
               "bash -c 'exec 3<>/dev/tcp/127.0.0.1/443 && echo \"server: reached\"' 2>&1 | head -n 1 | sed 's/^.*: /server: /'");
  auto probeLines = [](const std::string& log) {
    std::string out;
    std::stringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("interface: ") || line.starts_with("server: ")) out += line + "\n";
    }
    return out;
  };
  testnet::RunResult offline = testnet::runQuarnel({"build", "-nodeps", "probe"}, {.cwd = cwd});
  ASSERT_EQ(offline.exitStatus, 0) << offline.err;
  EXPECT_EQ(probeLines(testnet::readFile(cwd + "/results/probe/build.log")),
            "interface: lo\nserver: Connection refused\n");

  testnet::RunResult online = testnet::runQuarnel({"build", "-nodeps", "-network", "probe"}, {.cwd = cwd});
  ASSERT_EQ(online.exitStatus, 0) << online.err;
  EXPECT_TRUE(contains(online.err, "Executing 'build' command...\nWARNING: -network: the builds may reach the network\n"))
      << online.err;
  EXPECT_TRUE(contains(probeLines(testnet::readFile(cwd + "/results/probe/build.log")), "server: reached\n"));
}

// Option errors end with 2 and the usage, before anything is built.
TEST(Build, OptionErrors) {
  REQUIRE_TESTNET();
  const std::string cwd = testnet::makeTempDir();
  writePackage(cwd, "pkg", "true");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"build", "-jobs", "0", "pkg"}, "invalid value \"0\" for flag -jobs: must be at least 1\n"},
      {{"build", "-o", "pkg/out", "pkg"}, "-o \"pkg/out\" lies inside the package directory \"pkg\": results never go into one\n"},
      {{"build", "-o", "./pkg", "pkg"}, "-o \"./pkg\" lies inside the package directory \"pkg\": results never go into one\n"},
      {{"build", "-bogus", "pkg"}, "flag provided but not defined: -bogus\n"},
  };
  for (const auto& c : cases) {
    testnet::RunResult r = testnet::runQuarnel(c.args, {.cwd = cwd});
    EXPECT_EQ(r.exitStatus, 2) << c.line;
    EXPECT_TRUE(r.err.starts_with("Executing 'build' command...\n" + c.line + "Usage: ")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(testnet::listTree(cwd), (std::vector<std::string>{"pkg/", "pkg/pkg.spec"}));
  testnet::RunResult none = testnet::runQuarnel({"build"}, {.cwd = cwd});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_TRUE(none.err.starts_with("Executing 'build' command...\nUsage: ")) << none.err;
}

}  // namespace
