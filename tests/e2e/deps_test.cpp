// Whole runs of `quarnel deps` through the test network: the tree, the
// build order, the packing of what is missing and the exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>


#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "deps_fixture.h"
#include "rpmrepo_fixture.h"
#include "run_checks.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

using depsfixture::ModuleSpec;
using Files = std::vector<std::string>;

const std::string kOwner = "quarnel-deps";

std::string gh(const std::string& repo) { return "github.com/" + kOwner + "/" + repo; }

std::vector<ModuleSpec> closureSpecs() { return depsfixture::exampleClosure(); }

std::string providesFile(const std::string& text) {
  std::string path = testnet::makeTempDir() + "/provides.txt";
  testnet::writeFile(path, text);
  return path;
}

const std::string kProvides = depsfixture::kExampleProvides;

const std::string kTree =
    "github.com/quarnel-deps/app: missing, would be app 1.0.0\n"
    "  go(github.com/quarnel-deps/alpha): missing, would be go-github-quarnel-deps-alpha 0.2.0\n"
    "    go(github.com/quarnel-deps/beta): missing, would be go-github-quarnel-deps-beta 0.3.0\n"
    "      go(github.com/quarnel-deps/alpha): cycle back to github.com/quarnel-deps/alpha, not followed\n"
    "    go(github.com/quarnel-deps/gamma): missing, would be go-github-quarnel-deps-gamma 0.1.1; "
    "too old: github.com/quarnel-deps/alpha requires v0.2.0\n"
    "      go(github.com/quarnel-deps/provided): provided, version 1.2.0\n"
    "  go(github.com/quarnel-deps/beta): missing, already shown above\n"
    "  go(github.com/quarnel-deps/ghost): failed: go get: exit status 128\n"
    "  go(github.com/quarnel-deps/provided): provided, version 1.2.0; "
    "needs an update: github.com/quarnel-deps/app requires v1.4.0\n"
    "  go(gitlab.com/lost/mod): failed: get repo root: unrecognized import path "
    "\"gitlab.com/lost/mod\": reading https://gitlab.com/lost/mod?go-get=1: 404 Not Found\n";

const std::string kOrder =
    "Build order (4 modules):\n"
    "  1. github.com/quarnel-deps/beta   go-github-quarnel-deps-beta 0.3.0\n"
    "     cycle broken here: built before github.com/quarnel-deps/alpha, which it requires\n"
    "  2. github.com/quarnel-deps/gamma  go-github-quarnel-deps-gamma 0.1.1\n"
    "  3. github.com/quarnel-deps/alpha  go-github-quarnel-deps-alpha 0.2.0\n"
    "  4. github.com/quarnel-deps/app    app 1.0.0\n"
    "Build groups (3):\n"
    "  1. github.com/quarnel-deps/beta github.com/quarnel-deps/gamma\n"
    "  2. github.com/quarnel-deps/alpha\n"
    "  3. github.com/quarnel-deps/app\n"
    "Left out, their analysis failed: github.com/quarnel-deps/ghost go(gitlab.com/lost/mod)\n";

TEST(Deps, TreeAndOrderOfAClosure) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules(closureSpecs());
  const std::string provides = providesFile(kProvides);

  for (const std::string jobs : {"1", "8"}) {
    auto run = testnet::runQuarnel({"deps", "-jobs", jobs, "-provides", provides, gh("app")});
    EXPECT_EQ(run.exitStatus, 1) << "a module failed: " << run.err;
    EXPECT_EQ(run.out, kTree + "\n" + kOrder) << "-jobs " << jobs;
    EXPECT_EQ(run.files(), Files{}) << "nothing written without -pack";
    EXPECT_EQ(testnet::listTree(run.tmpDir), Files{}) << "every workspace is removed";
    EXPECT_NE(run.err.find("Read 2 go(...) provides from " + provides + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Log of the analysis of github.com/quarnel-deps/ghost:\n"), std::string::npos)
        << run.err;
  }
}

// The provides of rpm-md repositories, one served over https and one in a
// local directory: the providing package and its version are named, the
// highest version of several counts, and a go.mod minimum above it asks
// for an update.
TEST(Deps, ProvidesFromRpmRepositories) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules({
      {kOwner, "hub", "v1.0.0", {gh("fresh"), gh("local") + "/pkg", gh("provided")}, false,
       {gh("local") + " v0.1.0", gh("provided") + " v1.4.0"}},
      {kOwner, "fresh", "v0.1.0", {"os"}, false, {}},
  });
  const std::string remote = rpmrepo::makeRpmRepo(
      {{.name = "golang-github-quarnel-deps-provided-devel",
        .version = "1.2.0",
        .provides = {"go(github.com/quarnel-deps/provided) = 1.2.0"}},
       {.name = "compat-golang-github-quarnel-deps-provided-devel",
        .version = "1.0.5",
        .release = "3.fc41",
        .provides = {"go(github.com/quarnel-deps/provided) = 1.0.5"}}},
      "zst");
  rpmrepo::serveRpmRepo(remote, "mirror.test", "/fennacre/41/x86_64/os");
  const std::string local = rpmrepo::makeRpmRepo(
      {{.name = "golang-github-quarnel-deps-local-devel",
        .version = "0.3.0",
        .epoch = "1",
        .provides = {"go(github.com/quarnel-deps/local) = 1:0.3.0"}}},
      "xz");

  auto run = testnet::runQuarnel(
      {"deps", "-provides", "https://mirror.test/fennacre/41/x86_64/os", "-provides", local, gh("hub")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "github.com/quarnel-deps/hub: missing, would be go-github-quarnel-deps-hub 1.0.0\n"
            "  go(github.com/quarnel-deps/fresh): missing, would be go-github-quarnel-deps-fresh 0.1.0\n"
            "  go(github.com/quarnel-deps/local): provided by golang-github-quarnel-deps-local-devel 0.3.0-1.fc41\n"
            "  go(github.com/quarnel-deps/provided): provided by golang-github-quarnel-deps-provided-devel "
            "1.2.0-1.fc41; needs an update: github.com/quarnel-deps/hub requires v1.4.0\n"
            "\n"
            "Build order (2 modules):\n"
            "  1. github.com/quarnel-deps/fresh  go-github-quarnel-deps-fresh 0.1.0\n"
            "  2. github.com/quarnel-deps/hub    go-github-quarnel-deps-hub 1.0.0\n"
            "Build groups (2):\n"
            "  1. github.com/quarnel-deps/fresh\n"
            "  2. github.com/quarnel-deps/hub\n");
}

TEST(Deps, WithoutProvidesEverythingIsMissing) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules({
      {kOwner, "top", "v2.0.0", {gh("leaf") + "/inner"}, false, {gh("leaf") + " v0.9.0"}},
      {kOwner, "leaf", "v1.0.0", {"os"}, false, {}},
  });
  auto run = testnet::runQuarnel({"deps", "https://" + gh("top") + "/some/package"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "No -provides source given: every requirement counts as missing.\n"
            "\n"
            "github.com/quarnel-deps/top: missing, would be go-github-quarnel-deps-top 2.0.0\n"
            "  go(github.com/quarnel-deps/leaf): missing, would be go-github-quarnel-deps-leaf 1.0.0\n"
            "\n"
            "Build order (2 modules):\n"
            "  1. github.com/quarnel-deps/leaf  go-github-quarnel-deps-leaf 1.0.0\n"
            "  2. github.com/quarnel-deps/top   go-github-quarnel-deps-top 2.0.0\n"
            "Build groups (2):\n"
            "  1. github.com/quarnel-deps/leaf\n"
            "  2. github.com/quarnel-deps/top\n");
  EXPECT_NE(run.err.find("Continuing with repository root \"github.com/quarnel-deps/top\" instead of specified "
                         "import path \"github.com/quarnel-deps/top/some/package\"\n"),
            std::string::npos)
      << run.err;

  // A given module that cannot be cloned leaves nothing to build.
  auto gone = testnet::runQuarnel({"deps", "-pack", gh("nothere")});
  EXPECT_EQ(gone.exitStatus, 1);
  EXPECT_EQ(gone.out,
            "No -provides source given: every requirement counts as missing.\n"
            "\n"
            "github.com/quarnel-deps/nothere: failed: go get: exit status 128\n"
            "\n"
            "Nothing to build.\n"
            "Left out, their analysis failed: github.com/quarnel-deps/nothere\n"
            "\n"
            "MODULE                           PACKAGE  VERSION  RESULT\n"
            "github.com/quarnel-deps/nothere  -        -        not packed: go get: exit status 128\n");
  EXPECT_EQ(gone.files(), Files{});
}

// Standard output with the progress line taken out: what is left must be
// the same tree; the line itself names counts and the module being cloned.
TEST(Deps, ProgressOnlyOnATerminal) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules({{kOwner, "solo", "v1.0.0", {"os"}, false, {}}});
  auto run = testnet::runQuarnel({"deps", gh("solo")}, {.stdoutTty = true});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::regex progress("(\r *\r|\r)?(\r?analysed [0-9]+, running [0-9]+, waiting [0-9]+(: [a-z]+ [^\r]*)? *\r?)+ *\r");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, progress)) << testing::PrintToString(run.out);
  EXPECT_EQ(m.position(0), 0);
  EXPECT_EQ(run.out.substr(static_cast<size_t>(m.length(0))),
            "No -provides source given: every requirement counts as missing.\n\n"
            "github.com/quarnel-deps/solo: missing, would be go-github-quarnel-deps-solo 1.0.0\n\n"
            "Build order (1 module):\n"
            "  1. github.com/quarnel-deps/solo  go-github-quarnel-deps-solo 1.0.0\n"
            "Build groups (1):\n"
            "  1. github.com/quarnel-deps/solo\n");
}

TEST(Deps, PackWritesEveryMissingModuleWithItsLog) {
  REQUIRE_TESTNET();
  auto specs = closureSpecs();
  specs[2].archive = false;  // beta's release archive is missing: its pack fails
  auto modules = depsfixture::publishModules(specs);
  const std::string provides = providesFile(kProvides);

  auto run = testnet::runQuarnel({"deps", "-pack", "-jobs", "3", "-provides", provides, gh("app")});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out,
            kTree + "\n" + kOrder + "\n" +
                "MODULE                         PACKAGE                       VERSION  RESULT\n"
                "github.com/quarnel-deps/beta   go-github-quarnel-deps-beta   0.3.0    failed: Could not create a "
                "tarball of the upstream source: tar: tarball from hoster: response: 404 Not Found "
                "(see go-github-quarnel-deps-beta.log)\n"
                "github.com/quarnel-deps/gamma  go-github-quarnel-deps-gamma  0.1.1    packed\n"
                "github.com/quarnel-deps/alpha  go-github-quarnel-deps-alpha  0.2.0    packed\n"
                "github.com/quarnel-deps/app    app                           1.0.0    packed\n"
                "github.com/quarnel-deps/ghost  -                             -        not packed: go get: exit "
                "status 128\n"
                "go(gitlab.com/lost/mod)        -                             -        not packed: get repo root: "
                "unrecognized import path \"gitlab.com/lost/mod\": reading "
                "https://gitlab.com/lost/mod?go-get=1: 404 Not Found\n");
  EXPECT_EQ(run.files(), (Files{"app.log", "app/", "app/app.spec", "app_1.0.0.orig.tar.gz",
                                "go-github-quarnel-deps-alpha.log", "go-github-quarnel-deps-alpha/",
                                "go-github-quarnel-deps-alpha/go-github-quarnel-deps-alpha.spec",
                                "go-github-quarnel-deps-alpha_0.2.0.orig.tar.gz", "go-github-quarnel-deps-beta.log",
                                "go-github-quarnel-deps-gamma.log", "go-github-quarnel-deps-gamma/",
                                "go-github-quarnel-deps-gamma/go-github-quarnel-deps-gamma.spec",
                                "go-github-quarnel-deps-gamma_0.1.1.orig.tar.gz"}));
  // Each log is the whole output of `quarnel pack <module>`.
  const std::string log = testnet::maskTimestamps(run.readFile("go-github-quarnel-deps-gamma.log"));
  EXPECT_TRUE(log.starts_with("Executing 'pack' command...\nDownloading \"github.com/quarnel-deps/gamma/...\"\n"))
      << log;
  EXPECT_TRUE(log.ends_with("Done!\n\nPackaging successfully created in " + run.cwd +
                            "/go-github-quarnel-deps-gamma\n    Binary: go-github-quarnel-deps-gamma\n\n"))
      << log;
  EXPECT_NE(run.readFile("app/app.spec").find("BuildRequires:  go(github.com/quarnel-deps/alpha)\n"),
            std::string::npos);
  // Every workspace is gone; only the temporary file of beta's failed
  // download stays, as after `quarnel pack` alone.
  auto left = testnet::listTree(run.tmpDir);
  ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
  EXPECT_TRUE(std::regex_match(left[0], std::regex("pack-tmp[0-9]+"))) << left[0];
}

// Standard output of a -json run: one JSON document, whatever happened.
void expectJson(const testnet::RunResult& run) {
  EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
  EXPECT_TRUE(run.out.ends_with("}\n")) << run.out;
}

// The text of `jq -r <filter>` over `json` (jq is a test dependency:
// scripts/install-deps).
std::optional<std::string> jq(const std::string& filter, const std::string& json) {
  if (!std::filesystem::exists("/usr/bin/jq")) {
    ADD_FAILURE() << "jq is missing: run scripts/install-deps";
    return std::nullopt;
  }
  const std::string input = testnet::makeTempDir() + "/in.json";
  testnet::writeFile(input, json);
  return testnet::runProgram({"/usr/bin/jq", "-r", filter, input}).out;
}

// The whole result as JSON, for the closure with a cycle, failed modules
// and a provided module too old for its user: the document against its
// golden copy, the chain build argument list of the README, and with
// -pack the table as "packs". The progress line stays away even on a
// terminal; the failed analyses' logs go to standard error.
TEST(Deps, JsonOfAClosure) {
  REQUIRE_TESTNET();
  auto specs = closureSpecs();
  specs[2].archive = false;  // beta's pack fails
  auto modules = depsfixture::publishModules(specs);
  const std::string provides = providesFile(kProvides);

  auto run = testnet::runQuarnel({"deps", "-json", "-provides", provides, gh("app")}, {.stdoutTty = true});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  expectJson(run);
  e2e::expectGolden(run.out, "deps/closure.json");
  EXPECT_NE(run.err.find("Log of the analysis of github.com/quarnel-deps/ghost:\n"), std::string::npos) << run.err;
  if (auto chain = jq("[.build_groups[] | join(\" \")] | join(\" : \")", run.out)) {
    EXPECT_EQ(*chain,
              "github.com/quarnel-deps/beta github.com/quarnel-deps/gamma : github.com/quarnel-deps/alpha : "
              "github.com/quarnel-deps/app\n");
  }

  auto packed = testnet::runQuarnel({"deps", "-json", "-pack", "-jobs", "3", "-provides", provides, gh("app")});
  EXPECT_EQ(packed.exitStatus, 1) << packed.err;
  expectJson(packed);
  e2e::expectGolden(packed.out, "deps/closure-pack.json");
  EXPECT_EQ(packed.files().size(), 13u) << testing::PrintToString(packed.files());
}

// Every way a -json run ends with a result prints one valid document: a
// given module that fails, one that the distribution provides, one
// without -provides.
TEST(Deps, JsonOfFailedAndSmallRuns) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules({
      {kOwner, "done", "v1.0.0", {gh("needed")}, false, {}},
      {kOwner, "needed", "v0.5.0", {"os"}, false, {}},
  });
  const std::string provides = providesFile("go(github.com/quarnel-deps/done) = 1.0.0\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"deps", "-json", "-pack", gh("nothere")}, 1,
       R"({
  "modules": [
    {
      "path": "github.com/quarnel-deps/nothere",
      "root": "github.com/quarnel-deps/nothere",
      "package": "",
      "version": "",
      "status": "failed",
      "reason": "go get: exit status 128",
      "provider": null
    }
  ],
  "requires": [],
  "build_order": [],
  "build_groups": [],
  "cycles_broken": [],
  "packs": [
    {
      "module": "github.com/quarnel-deps/nothere",
      "package": "",
      "version": "",
      "result": "not packed",
      "reason": "go get: exit status 128",
      "log": ""
    }
  ]
}
)"},
      {{"deps", "-json", "-pack", "-provides", provides, gh("done")}, 0,
       R"({
  "modules": [
    {
      "path": "github.com/quarnel-deps/done",
      "root": "github.com/quarnel-deps/done",
      "package": "go-github-quarnel-deps-done",
      "version": "1.0.0",
      "status": "provided",
      "reason": "",
      "provider": {
        "package": "",
        "version": "1.0.0"
      }
    },
    {
      "path": "github.com/quarnel-deps/needed",
      "root": "github.com/quarnel-deps/needed",
      "package": "go-github-quarnel-deps-needed",
      "version": "0.5.0",
      "status": "missing",
      "reason": "",
      "provider": null
    }
  ],
  "requires": [
    {
      "from": "github.com/quarnel-deps/done",
      "to": "github.com/quarnel-deps/needed",
      "min_version": ""
    }
  ],
  "build_order": [
    "github.com/quarnel-deps/needed"
  ],
  "build_groups": [
    [
      "github.com/quarnel-deps/needed"
    ]
  ],
  "cycles_broken": [],
  "packs": [
    {
      "module": "github.com/quarnel-deps/needed",
      "package": "go-github-quarnel-deps-needed",
      "version": "0.5.0",
      "result": "packed",
      "reason": "",
      "log": "go-github-quarnel-deps-needed.log"
    }
  ]
}
)"},
  };
  for (const auto& c : cases) {
    auto run = testnet::runQuarnel(c.args);
    EXPECT_EQ(run.exitStatus, c.status) << testing::PrintToString(c.args) << run.err;
    expectJson(run);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
  auto plain = testnet::runQuarnel({"deps", "-json", gh("needed")});
  EXPECT_EQ(plain.exitStatus, 0) << plain.err;
  expectJson(plain);
  EXPECT_NE(plain.err.find("No -provides source given: every requirement counts as missing.\n"), std::string::npos)
      << plain.err;
}

// deps -pack makes what `quarnel pack <module>` makes, byte for byte: the
// orig tarball and the spec file; and the module's log is the lone run's
// output but for timestamps, temporary paths and the progress
// indicator's carriage returns.
TEST(Deps, PackMakesWhatALonePackMakes) {
  REQUIRE_TESTNET();
  tidewater::Published published;
  auto lone = testnet::runQuarnel({"pack", tidewater::kGopkg});
  ASSERT_EQ(lone.exitStatus, 0) << lone.err;
  // Its requirements are none of this test's business: all provided.
  std::string provided;
  for (const char* line : {"golang.org/x/text", "github.com/spf13/pflag", "github.com/stretchr/testify"}) {
    provided += std::string("go(") + line + ") = 1.0\n";
  }
  auto deps = testnet::runQuarnel({"deps", "-pack", "-provides", providesFile(provided), tidewater::kGopkg});
  ASSERT_EQ(deps.exitStatus, 0) << deps.err << deps.out;
  std::vector<std::string> made = deps.files();
  std::erase(made, "tidewater.log");
  ASSERT_EQ(made, lone.files());
  for (const auto& f : made) {
    if (f.back() != '/') {
      EXPECT_EQ(deps.readFile(f), lone.readFile(f)) << f;
    }
  }
  auto withoutCr = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  EXPECT_EQ(e2e::normalize(deps, testnet::maskTimestamps(withoutCr(deps.readFile("tidewater.log")))),
            e2e::normalize(lone, withoutCr(lone.err + lone.out)));
}

// The variable that hands a pack run its prepared workspace, set by
// mistake: the run fails naming it and leaves the directory alone.
TEST(Deps, PackRefusesAWorkspaceWithoutItsRecord) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules({{kOwner, "solo", "v1.0.0", {"os"}, false, {}}});
  const std::string dir = testnet::makeTempDir();
  testnet::writeFile(dir + "/keep", "mine\n");
  auto run = testnet::runQuarnel({"pack", gh("solo")}, {.env = {"QUARNEL_PREPARED_WORKSPACE=" + dir}});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "Executing 'pack' command...\nCould not create a tarball of the upstream source: prepared workspace \"" +
                         dir + "\": open " + dir + "/prepared.json: no such file or directory\n");
  EXPECT_EQ(testnet::readFile(dir + "/keep"), "mine\n");
  EXPECT_EQ(run.files(), Files{});
}

TEST(Deps, ProvidedRootIsNotPackedAndAllSucceed) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules({
      {kOwner, "done", "v1.0.0", {gh("needed")}, false, {}},
      {kOwner, "needed", "v0.5.0", {"os"}, false, {}},
  });
  const std::string provides = providesFile("go(github.com/quarnel-deps/done) = 1.0.0\n");
  auto run = testnet::runQuarnel({"deps", "-pack", "-provides", provides, gh("done")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "github.com/quarnel-deps/done: provided, version 1.0.0\n"
            "  go(github.com/quarnel-deps/needed): missing, would be go-github-quarnel-deps-needed 0.5.0\n"
            "\n"
            "Build order (1 module):\n"
            "  1. github.com/quarnel-deps/needed  go-github-quarnel-deps-needed 0.5.0\n"
            "Build groups (1):\n"
            "  1. github.com/quarnel-deps/needed\n"
            "\n"
            "MODULE                          PACKAGE                        VERSION  RESULT\n"
            "github.com/quarnel-deps/needed  go-github-quarnel-deps-needed  0.5.0    packed\n");
  // Only the missing module is packed: nothing of the provided root is left.
  EXPECT_EQ(run.files(), (Files{"go-github-quarnel-deps-needed.log", "go-github-quarnel-deps-needed/",
                                "go-github-quarnel-deps-needed/go-github-quarnel-deps-needed.spec",
                                "go-github-quarnel-deps-needed_0.5.0.orig.tar.gz"}));
  const std::string spec = run.readFile("go-github-quarnel-deps-needed/go-github-quarnel-deps-needed.spec");
  EXPECT_NE(spec.find("Name:           go-github-quarnel-deps-needed\n"), std::string::npos) << spec;
  EXPECT_NE(spec.find("Version:        0.5.0\n"), std::string::npos) << spec;
}

// Option errors, help and a bad provides source end as pack's do.
TEST(Deps, UsageAndArgumentErrors) {
  REQUIRE_TESTNET();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errStart;
  };
  const Case cases[] = {
      {{"deps", "-h"}, 0, "Executing 'deps' command...\nUsage: "},
      {{"deps"}, 1, "Executing 'deps' command...\nUsage: "},
      {{"deps", "-jobs", "x", "github.com/a/b"}, 2,
       "Executing 'deps' command...\ninvalid value \"x\" for flag -jobs: parse error\nUsage: "},
      {{"deps", "-jobs", "0", "github.com/a/b"}, 2,
       "Executing 'deps' command...\ninvalid value \"0\" for flag -jobs: must be at least 1\nUsage: "},
      {{"deps", "-jobs=-3", "github.com/a/b"}, 2,
       "Executing 'deps' command...\ninvalid value \"-3\" for flag -jobs: must be at least 1\nUsage: "},
      {{"deps", "-provides", "/nonexistent/provides", "github.com/a/b"}, 1,
       "Executing 'deps' command...\nCould not read provides: read provides /nonexistent/provides"},
      {{"deps", "no-dot/a/b"}, 1, "Executing 'deps' command...\nVerifying arguments: "},
  };
  for (const auto& c : cases) {
    auto run = testnet::runQuarnel(c.args);
    EXPECT_EQ(run.exitStatus, c.status) << testing::PrintToString(c.args);
    EXPECT_TRUE(run.err.starts_with(c.errStart)) << testing::PrintToString(c.args) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Go's path@version is refused with the hint pack gives: the option to use.
TEST(Deps, PathAtVersionNamesTheOptionToUse) {
  REQUIRE_TESTNET();
  auto run = testnet::runQuarnel({"deps", "github.com/cli/cli@v2.40.0"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "Executing 'deps' command...\n"
            "Verifying arguments: invalid import path \"github.com/cli/cli@v2.40.0\": invalid char '@' "
            "\u2014 did you specify a Go package import path? To package version v2.40.0, use "
            "-git_revision=v2.40.0 github.com/cli/cli\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace

namespace {

// A stand-in for `program` (git or tar) whose call number `n` (for git,
// clone number `n`) sends SIGTERM to the process `generations` up from it
// (1: its parent) and then waits to be ended; every other call runs the
// real program.
std::string interrupting(const std::string& program, int n, int generations) {
  std::string bin = testnet::makeTempDir();
  std::string target = "$PPID";
  for (int i = 1; i < generations; ++i) target = "$(cut -d' ' -f4 /proc/" + target + "/stat)";
  const std::string counted = program == "git" ? "[ \"$1\" = clone ]" : "true";
  testnet::writeFile(bin + "/" + program,
                     "#!/bin/sh\n"
                     "if " + counted + "; then\n"
                     "  count=$(cat " + bin + "/calls 2>/dev/null || echo 0)\n"
                     "  count=$((count + 1)); echo $count > " + bin + "/calls\n"
                     "  if [ $count = " + std::to_string(n) + " ]; then kill -TERM " + target +
                         "; exec sleep 30; fi\n"
                     "fi\n"
                     "exec /usr/bin/" + program + " \"$@\"\n");
  ::chmod((bin + "/" + program).c_str(), 0755);
  return bin;
}

// An interrupt ends every job (SIGTERM here: a test run from a background
// shell inherits SIGINT ignored, and the tool keeps it so): the children are ended, the workspaces and
// whatever a pack run had made are removed, and the run ends by the signal.
TEST(Deps, InterruptStopsEveryJob) {
  REQUIRE_TESTNET();
  auto modules = depsfixture::publishModules({
      {kOwner, "root", "v1.0.0", {gh("one"), gh("two")}, false, {}},
      {kOwner, "one", "v1.0.0", {"os"}, false, {}},
      {kOwner, "two", "", {"os"}, false, {}},
  });

  // During the analysis: the second clone interrupts its parent, deps.
  auto analysing = testnet::runQuarnel({"deps", "-jobs", "2", gh("root")}, {.pathPrefix = interrupting("git", 2, 1)});
  EXPECT_EQ(analysing.exitStatus, 128 + SIGTERM) << analysing.err;
  EXPECT_EQ(analysing.out, "");
  EXPECT_TRUE(analysing.err.ends_with("Interrupted by signal: terminated, removed the workspaces\n")) << analysing.err;
  EXPECT_EQ(testnet::listTree(analysing.tmpDir), Files{});

  // While packing: with one job, root and one are analysed and packed in
  // turn; the tar of two's snapshot, run by its pack, interrupts deps.
  // With -json, an interrupted run prints no JSON.
  auto packing = testnet::runQuarnel({"deps", "-json", "-pack", "-jobs", "1", gh("root")},
                                     {.pathPrefix = interrupting("tar", 1, 2)});
  EXPECT_EQ(packing.exitStatus, 128 + SIGTERM) << packing.err;
  EXPECT_EQ(packing.out, "");
  EXPECT_TRUE(packing.err.ends_with("Interrupted by signal: terminated, removed the workspaces\n")) << packing.err;
  EXPECT_EQ(testnet::listTree(packing.tmpDir), Files{});
  // Of two only its log is left.
  EXPECT_EQ(packing.files(),
            (Files{"go-github-quarnel-deps-one.log", "go-github-quarnel-deps-one/",
                   "go-github-quarnel-deps-one/go-github-quarnel-deps-one.spec",
                   "go-github-quarnel-deps-one_1.0.0.orig.tar.gz", "go-github-quarnel-deps-root.log",
                   "go-github-quarnel-deps-root/", "go-github-quarnel-deps-root/go-github-quarnel-deps-root.spec",
                   "go-github-quarnel-deps-root_1.0.0.orig.tar.gz", "go-github-quarnel-deps-two.log"}));
  EXPECT_TRUE(packing.readFile("go-github-quarnel-deps-two.log").find("Interrupted by signal: terminated") !=
              std::string::npos)
      << packing.readFile("go-github-quarnel-deps-two.log");
}

}  // namespace
