// The spec file writer against the test network: metadata from the GitHub
// API fixtures and discovery pages, the whole file compared with a golden
// file, the log lines compared whole.
//
// QUARNEL_UPDATE_GOLDEN=1 rewrites the golden files instead of comparing;
// review every rewritten line before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "vcs/vcs.h"
#include "forge/github.h"
#include "spec/spec_file.h"
#include "golden.h"
#include "run_checks.h"
#include "spec_cases.h"
#include "testnet.h"

namespace quarnel {
namespace {

// Builds the path of a golden file for direct reading, so "library" becomes <golden
// dir>/spec/library.spec. The truncation test reads through it and compares by itself instead of
// going through expectGolden.
std::string goldenPath(const std::string& name) {
  return std::string(QUARNEL_E2E_GOLDEN_DIR) + "/spec/" + name + ".spec";
}

// Takes the name first, while e2e::expectGolden takes the content first. Both are strings, so
// swapped arguments would still compile. The e2e:: qualifier is needed too: without it the call
// would resolve to this very function and recurse.
void expectGolden(const std::string& name, const std::string& got) {
  e2e::expectGolden(got, "spec/" + name + ".spec");
}

// The static flag keeps initGitHub to one call per process, however many tests come through here,
// so the client and its cached responses carry over from test to test. The flag has no lock, so
// call this from the test thread.
void useAnonymousGitHubClient() {
  static bool done = false;
  if (!done) initGitHub("", "", "");
  done = true;
}

// What one writeSpec call left behind. When status is an error, file stays empty because it is not
// read back.
struct SpecRun {
  Status status;
  std::string file;  ///< the spec file's content
  std::string log;   ///< standard error, timestamps masked
};

using test::SpecCall;
using test::SpecGoldenCase;

// Runs writeSpec with standard error captured and hands back status, log and file together. The
// client is set up before the capture starts, so the log holds what writeSpec wrote. The capture
// is ended before returning, whatever the status, because gtest allows one stderr capture at a
// time and a caller's failed ASSERT must not leave one open.
SpecRun runWriteSpec(const SpecCall& c, const std::string& dir) {
  useAnonymousGitHubClient();
  upstream u;
  u.version = test::versionOf(c.version);
  u.repoDeps = c.repoDeps;
  testing::internal::CaptureStderr();
  SpecRun run;
  run.status = writeSpec(dir, {c.gopkg, c.fennacreSrc, c.fennacreLib, c.fennacreProgram}, c.pkgType, u);
  run.log = testnet::maskTimestamps(testing::internal::GetCapturedStderr());
  // The file is named after the source package, not the library or program:
  // golang-github-owner-lib gives golang-github-owner-lib.spec.
  if (run.status.ok()) run.file = testnet::readFile(joinPath(dir, c.fennacreSrc + ".spec"));
  return run;
}

// Host and target of the recorded requests in the order they came in, without the method. Tests
// call testnet::reset() first, so that requests of an earlier test do not show up here.
std::vector<std::string> requestLines() {
  std::vector<std::string> lines;
  for (const auto& r : testnet::requests()) lines.push_back(r.host + r.target);
  return lines;
}

TEST(WriteSpec, GoldenFilesForEachKindOfPackage) {
  REQUIRE_TESTNET();
  for (const SpecGoldenCase& c : test::specGoldenCases()) {
    SCOPED_TRACE(c.golden);
    testnet::reset();
    testnet::serveGitHubRepo(c.repo);
    // With a vanity import the package path is not the repository's address, so a discovery page
    // has to lead from one to the other. Cases without one leave vanityImport empty.
    if (!c.vanityImport.empty()) {
      testnet::serveGoImport(c.call.gopkg, c.call.gopkg, "git", c.vanityImport);
    }
    SpecRun run = runWriteSpec(c.call, testnet::makeTempDir());
    // A failed status ends the whole test, so the remaining cases do not run, while a wrong log or
    // golden file lets the loop go on. The message is evaluated on failure alone, when there is an
    // error to dereference.
    ASSERT_TRUE(run.status.ok()) << run.status->message();
    EXPECT_EQ(run.log, c.log);
    expectGolden(c.golden, run.file);
  }
}

TEST(WriteSpec, PlaceholdersForAnImportPathOffGitHub) {
  REQUIRE_TESTNET();
  testnet::reset();
  // Nothing is served after the reset, so discovery finds no repository. writeSpec still succeeds:
  // each of the three lookups logs its own line and the file gets placeholders.
  SpecRun run = runWriteSpec(test::placeholdersCall(), testnet::makeTempDir());
  ASSERT_TRUE(run.status.ok()) << run.status->message();
  EXPECT_EQ(run.log,
            "Could not determine description for \"example.test/nowhere\": find GitHub repo: "
            "find GitHub owner repo: \"example.test/nowhere\" is not on GitHub\n"
            "Could not determine long description for \"example.test/nowhere\": find github repo: "
            "find GitHub owner repo: \"example.test/nowhere\" is not on GitHub\n"
            "Could not determine license for \"example.test/nowhere\": find GitHub repo: "
            "find GitHub owner repo: \"example.test/nowhere\" is not on GitHub\n");
  expectGolden("placeholders", run.file);
  const std::string discovery = "example.test/nowhere?go-get=1";
  // Three failed lookups but a single request: the outcome of the discovery is reused even when it
  // is a failure.
  EXPECT_EQ(requestLines(), (std::vector<std::string>{discovery})) << "one discovery serves every lookup";
}

// The repository is found once, then looked up in the order description,
// long description, licence. (The GitHub
// client caches responses for the whole process: this repository is used
// nowhere else.)
TEST(WriteSpec, LooksUpTheMetadataInOrderThroughDiscovery) {
  REQUIRE_TESTNET();
  testnet::reset();
  testnet::serveGitHubRepo({"order", "ordered", "In order", false, "mit", "README.md", "Hi.\n"});
  testnet::serveGoImport("vanity.test/ordered", "vanity.test/ordered", "git",
                         "https://github.com/order/ordered");
  SpecCall call{"vanity.test/ordered", "golang-vanity-ordered", "golang-vanity-ordered-devel",
                "ordered", "1.0.0", packageType::library, {}};
  SpecRun run = runWriteSpec(call, testnet::makeTempDir());
  ASSERT_TRUE(run.status.ok()) << run.status->message();
  // An empty log means that description, long description and licence were all found.
  EXPECT_EQ(run.log, "");
  const std::string discovery = "vanity.test/ordered?go-get=1";
  EXPECT_EQ(requestLines(), (std::vector<std::string>{discovery, "api.github.com/repos/order/ordered",
                                                      "api.github.com/repos/order/ordered/readme",
                                                      "api.github.com/repos/order/ordered/license"}));
}

TEST(WriteSpec, AnExistingFileIsTruncatedAndRewritten) {
  REQUIRE_TESTNET();
  testnet::reset();
  testnet::serveGitHubRepo({"owner", "lib", "A library.", false, "mit", "README.md", "Hello.\n"});
  std::string dir = testnet::makeTempDir();
  // The first golden case must stay the one whose golden file is "library", since the result is
  // compared with that file below.
  SpecCall call = test::specGoldenCases()[0].call;
  // The old content is meant to be longer than the new file. A writer that overwrote without
  // truncating would leave a tail of x characters and fail the comparison.
  testnet::writeFile(joinPath(dir, call.fennacreSrc + ".spec"), std::string(20000, 'x'));
  SpecRun run = runWriteSpec(call, dir);
  ASSERT_TRUE(run.status.ok()) << run.status->message();
  EXPECT_EQ(run.file, test::readGoldenFile(goldenPath("library")));
}

TEST(WriteSpec, NoLookupWhenTheFileCannotBeCreated) {
  REQUIRE_TESTNET();
  testnet::reset();
  testnet::serveGitHubRepo({"owner", "lib", "A library.", false, "mit", "README.md", "Hello.\n"});
  // The "missing" directory is not created, so opening the spec file fails. The empty log and
  // request list below show that the file is opened before the metadata is looked up.
  std::string dir = joinPath(testnet::makeTempDir(), "missing");
  SpecRun run = runWriteSpec(test::specGoldenCases()[0].call, dir);
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status->message(),
            "open " + dir + "/golang-github-owner-lib.spec: no such file or directory");
  EXPECT_EQ(run.log, "");
  EXPECT_TRUE(testnet::requests().empty());
}

// The licence of a module on another forge: the forge's SPDX identifier
// where it gives one, else what the checkout's licence files said, else TODO.
TEST(WriteSpec, ForgeLicenceFallsBackToTheLicenceFiles) {
  REQUIRE_TESTNET();
  struct Case {
    std::string what;
    std::string repoUrl;
    std::string apiPath;  ///< "" : the API answers 404
    std::string answer;
    // What the licence files of the checkout said. It counts when the forge gives no usable
    // identifier; "" stands for nothing detected.
    std::string detected;
    std::string license;
    // Expected log when it differs from the usual one. Empty does not mean a silent run: the loop
    // then expects the line about the missing README.
    std::string log;
  };
  const std::vector<Case> cases = {
      {"Forgejo without licence data", "https://codeberg.org/lic/one", "codeberg.org/api/v1/repos/lic/one",
       R"({"description": "One", "default_branch": "main"})", "BSD-3-Clause", "BSD-3-Clause", ""},
      {"Gitea with its licence list", "https://codeberg.org/lic/two", "codeberg.org/api/v1/repos/lic/two",
       R"({"description": "Two", "default_branch": "main", "licenses": ["MIT", "Apache-2.0"]})", "BSD-3-Clause",
       "MIT AND Apache-2.0", ""},
      {"GitLab key without an SPDX identifier", "https://gitlab.com/lic/three",
       "gitlab.com/api/v4/projects/lic%2Fthree?license=true",
       R"({"description": "Three", "license": {"key": "other"}, "readme_url": null})", "MIT OR Apache-2.0",
       "MIT OR Apache-2.0", ""},
      {"GitLab key with one", "https://gitlab.com/lic/four", "gitlab.com/api/v4/projects/lic%2Ffour?license=true",
       R"({"description": "Four", "license": {"key": "mpl-2.0"}, "readme_url": null})", "MIT", "MPL-2.0", ""},
      {"forge without an answer", "https://codeberg.org/lic/five", "", "", "ISC", "ISC",
       "Could not determine description for \"codeberg.org/lic/five\": "
       "GET https://codeberg.org/api/v1/repos/lic/five: 404 Not Found\n"
       "Could not determine long description for \"codeberg.org/lic/five\": get readme: "
       "GET https://codeberg.org/api/v1/repos/lic/five: 404 Not Found\n"},
      {"nothing anywhere", "https://codeberg.org/lic/six", "codeberg.org/api/v1/repos/lic/six",
       R"({"description": "Six", "default_branch": "main"})", "", "TODO", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testnet::reset();
    if (!c.apiPath.empty()) {
      // Splits at the first slash, which stays with the target: codeberg.org/api/v1/repos/lic/one
      // gives the host codeberg.org and the target /api/v1/repos/lic/one.
      size_t slash = c.apiPath.find('/');
      testnet::serve(c.apiPath.substr(0, slash), c.apiPath.substr(slash),
                     {.body = c.answer, .contentType = "application/json"});
    }
    std::string gopkg = c.repoUrl.substr(8);
    upstream u;
    u.rr = std::make_shared<const RepoRoot>(RepoRoot{&gitVcs(), c.repoUrl, gopkg});
    u.detectedLicense = c.detected;
    // Set for the row without a detected licence as well, which shows that a file name alone
    // produces no "Detected license" line.
    u.detectedLicenseFiles = "LICENSE";
    testing::internal::CaptureStderr();
    std::string dir = testnet::makeTempDir();
    u.version = {"1.0.0"};
    Status st = writeSpec(dir, {gopkg, "golang-x", "golang-x-devel", "x"}, packageType::library, u);
    std::string log = testnet::maskTimestamps(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(st.ok()) << st->message();
    std::string file = testnet::readFile(joinPath(dir, "golang-x.spec"));
    // The newlines on both sides pin the whole line, so an expected "MIT" would not be satisfied
    // by "MIT AND Apache-2.0".
    EXPECT_NE(file.find("\nLicense:        " + c.license + "\n"), std::string::npos) << file;
    // A missing README is the only other gap of these repositories.
    std::string expectedLog = c.log;
    // The README gap reads differently by forge: the GitLab answers carry a null readme_url, while
    // for the others a list of file names is tried. The row with a log of its own fails earlier,
    // at the repository request, and replaces this line.
    if (c.log.empty()) {
      expectedLog = c.repoUrl.find("gitlab") != std::string::npos
                        ? "Could not determine long description for \"" + gopkg +
                              "\": get readme: the project names no README\n"
                        : "Could not determine long description for \"" + gopkg +
                              "\": get readme: no README (tried README, README.md, README.markdown, README.rst, "
                              "README.txt)\n";
    }
    // The licence files, where they decide, are named.
    if (!c.detected.empty() && c.license == c.detected) expectedLog += "Detected license " + c.detected + " in LICENSE\n";
    EXPECT_EQ(log, expectedLog);
  }
}

}  // namespace
}  // namespace quarnel
