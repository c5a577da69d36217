// Whole runs against servers that fail on the network: silent, stalled, cut
// off, looping, failing or answering with the wrong thing, at each of the
// places a run goes: the discovery page, the git clone, the GitHub API
// and the hoster's archive. Each row: the log, the exit status, and what the run
// leaves in TMPDIR and in the current directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run_checks.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;
using testnet::Fault;
using e2e::normalize;
using e2e::settled;

// Short limits, so that a dead server costs seconds; the defaults (30 s to
// connect, 60 s of stall) would hold each row for minutes.
constexpr int kTimeoutSeconds = 2;

const std::string kVanity = "vanity.test/tidewater";
const std::string kDiscoveryUrl = "https://vanity.test/tidewater?go-get=1";
const std::string kArchiveUrl = "https://github.com/quarnel-demo/tidewater/archive/v1.1.0.tar.gz";
// Where GitHub sends an archive request, as the real one does.
const std::string kCodeloadHost = "codeload.github.com";
const std::string kCodeloadPath = "/quarnel-demo/tidewater/tar.gz/v1.1.0";
const std::string kApi = "https://api.github.com/repos/quarnel-demo/tidewater";

enum class Place { discovery, clone, api, archive };

struct Row {
  std::string name;
  Place place;
  std::function<void()> setUp;  // makes the place fail
  std::string reason;           // the failure as the log tells it; "{url}" stands for the request
  // How often the failing server was tried, and how often it must be: a
  // host that could not be reached is not waited for again by the lookups
  // that follow; an HTTP error or a cut-off answer does not stop them.
  std::function<size_t()> attempts{};
  size_t expectedAttempts = 0;
};

std::function<size_t()> connectionsTo(Fault fault) {
  return [fault] { return testnet::faultConnections(fault); };
}

size_t apiRequests() {
  size_t n = 0;
  for (const auto& r : testnet::requests()) n += r.host == "api.github.com" ? 1 : 0;
  return n;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string withUrl(std::string reason, const std::string& url) {
  const size_t at = reason.find("{url}");
  if (at != std::string::npos) reason.replace(at, 5, url);
  return reason;
}

// The whole log a row's run must write.
std::string expectedLog(const Row& row) {
  switch (row.place) {
    case Place::discovery:
      return "Executing 'pack' command...\n"
             "Verifying arguments: unrecognized import path \"" + kVanity + "\": https fetch: " +
             withUrl(row.reason, kDiscoveryUrl) + " \u2014 did you specify a Go package import path?\n";
    case Place::clone:
      return "Executing 'pack' command...\n"
             "Downloading \"github.com/quarnel-demo/tidewater/...\"\n"
             "# cd .; git clone https://github.com/quarnel-demo/tidewater "
             "$TMP/pack-tmpN/src/github.com/quarnel-demo/tidewater\n"
             "Cloning into '$TMP/pack-tmpN/src/github.com/quarnel-demo/tidewater'...\n"
             "fatal: unable to access 'https://github.com/quarnel-demo/tidewater/': " + row.reason + "\n"
             "Could not create a tarball of the upstream source: go get: exit status 128\n";
    case Place::archive:
      return tidewater::packLogUpToDownload() + "Could not create a tarball of the upstream source: tar: tarball from hoster: " +
             withUrl(row.reason, kArchiveUrl) + "\n";
    case Place::api: {
      const std::string gopkg = "\"" + tidewater::kGopkg + "\"";
      return tidewater::packLogUpToDownload() +
             "Assuming you are packaging a program (because \"github.com/quarnel-demo/tidewater/cmd/tidewater\" "
             "defines a main package), use -type to override\n"
             "Moving tempfile to \"tidewater_1.1.0.orig.tar.gz\"\n"
             "Could not determine description for " + gopkg + ": " + withUrl(row.reason, kApi) + "\n" +
             "Could not determine long description for " + gopkg + ": get readme: " +
             withUrl(row.reason, kApi + "/readme") + "\n" +
             "Could not determine license for " + gopkg + ": get license for Go package: " +
             withUrl(row.reason, kApi + "/license") + "\n" +
             "Nothing to do for program package.\n"
             "Done!\n";
    }
  }
  return "";
}

void archiveRedirectsToCodeload() {
  testnet::serve("github.com", "/quarnel-demo/tidewater/archive/v1.1.0.tar.gz",
                 testnet::redirectTo("https://" + kCodeloadHost + kCodeloadPath));
}

// The archive request goes on to a codeload host that fails with `fault`.
std::function<void()> codeloadFails(Fault fault) {
  return [fault] {
    archiveRedirectsToCodeload();
    testnet::routeHost(kCodeloadHost, fault);
  };
}

// Every API request of the run answers `status` with `body`.
void apiAnswers(int status, const std::string& body, const std::string& contentType) {
  for (const std::string suffix : {"", "/license", "/readme"}) {
    testnet::serve("api.github.com", "/repos/quarnel-demo/tidewater" + suffix,
                   testnet::Response{.status = status, .body = body, .contentType = contentType});
  }
}

const std::string kTimeout = "Get \"{url}\": i/o timeout";
const std::string kReset = "Get \"{url}\": Recv failure: Connection reset by peer";

std::vector<Row> rows() {
  return {
      {"DiscoverySilent", Place::discovery, [] { testnet::routeHost("vanity.test", Fault::silent); }, kTimeout},
      {"DiscoveryNoAnswer", Place::discovery, [] { testnet::routeHost("vanity.test", Fault::noAnswer); }, kTimeout},
      {"DiscoveryResetMidBody", Place::discovery, [] { testnet::routeHost("vanity.test", Fault::resetMidBody); },
       kReset},
      {"DiscoveryRedirectLoop", Place::discovery,
       [] { testnet::serve("vanity.test", "/tidewater", testnet::redirectTo(kDiscoveryUrl)); },
       "Get \"{url}\": stopped after 10 redirects"},

      // git's own words, with the stall limit the tool hands it. (A server
      // that never even completes TLS holds git for libcurl's own connect
      // limit, 300 s, which git has no setting for: no row for that.)
      {"CloneNoAnswer", Place::clone, [] { testnet::routeHost("github.com", Fault::noAnswer); },
       "Operation too slow. Less than 1 bytes/sec transferred the last " + std::to_string(kTimeoutSeconds) +
           " seconds"},

      // One timeout, not one per lookup: the later lookups fail at once.
      {"ApiSilent", Place::api, [] { testnet::routeHost("api.github.com", Fault::silent); }, kTimeout,
       connectionsTo(Fault::silent), 1},
      {"ApiNoAnswer", Place::api, [] { testnet::routeHost("api.github.com", Fault::noAnswer); }, kTimeout,
       connectionsTo(Fault::noAnswer), 1},
      {"ApiResetMidBody", Place::api, [] { testnet::routeHost("api.github.com", Fault::resetMidBody); }, kReset,
       connectionsTo(Fault::resetMidBody), 3},
      {"ApiRedirectLoop", Place::api,
       [] {
         for (const std::string suffix : {"", "/license", "/readme"}) {
           testnet::serve("api.github.com", "/repos/quarnel-demo/tidewater" + suffix,
                          testnet::redirectTo(kApi + suffix, 301));
         }
       },
       "Get \"{url}\": stopped after 10 redirects"},
      {"Api500", Place::api,
       [] {
         apiAnswers(500, "{\"message\":\"Server Error\"}\n", "application/json; charset=utf-8");
       },
       "GET {url}: 500 Server Error", apiRequests, 3},
      {"Api503", Place::api,
       [] {
         apiAnswers(503, "<html><body><h1>503 Service Unavailable</h1>\nNo server is available.\n</body></html>\n",
                    "text/html");
       },
       "GET {url}: 503 Service Unavailable"},

      {"ArchiveSilent", Place::archive, codeloadFails(Fault::silent), "http get: " + kTimeout},
      {"ArchiveNoAnswer", Place::archive, codeloadFails(Fault::noAnswer), "http get: " + kTimeout},
      {"ArchiveResetMidBody", Place::archive, codeloadFails(Fault::resetMidBody), "copy: " + kReset},
      // Without a length the end of the connection looks like the end of
      // the body: only the gzip data itself can tell that it is incomplete.
      {"ArchiveClosedMidBody", Place::archive, codeloadFails(Fault::closeMidBody),
       "check download: gzip data cut short after " + std::to_string(testnet::kFaultBodyPrefix) + " bytes"},
      {"ArchiveRedirectLoop", Place::archive,
       [] {
         archiveRedirectsToCodeload();
         testnet::serve(kCodeloadHost, kCodeloadPath, testnet::redirectTo(kArchiveUrl));
       },
       "http get: Get \"{url}\": stopped after 10 redirects"},
      // A 200 with an error page: a proxy's or a rate limiter's.
      {"ArchiveIsAnHtmlPage", Place::archive,
       [] {
         archiveRedirectsToCodeload();
         testnet::serve(kCodeloadHost, kCodeloadPath,
                        testnet::Response{.body = "<!DOCTYPE html>\n<html><head><title>Too many requests</title>"
                                                  "</head><body>Try again later.</body></html>\n",
                                          .contentType = "text/html; charset=utf-8"});
       },
       "check download: not gzip data: it begins with \"<!DOCTYPE html>\\n<html><head><tit\""},
  };
}

// Off a terminal an indicator writes nothing but its closing "\r".
bool onlyReturns(const std::string& out) { return out.find_first_not_of('\r') == std::string::npos; }

// A run whose metadata lookups all failed writes this file, placeholders
// in place of the Summary, the License and the descriptions.
void expectPlaceholderSpec(const std::string& actual) {
  e2e::expectGolden(actual, "netfaults/tidewater-no-metadata.spec");
}

class NetFaults : public ::testing::TestWithParam<Row> {};

TEST_P(NetFaults, RunEndsWithAClearLineAndLeavesNothingHalfMade) {
  REQUIRE_TESTNET();
  const Row& row = GetParam();
  tidewater::Published published;
  row.setUp();
  const std::string gopkg = row.place == Place::discovery ? kVanity : tidewater::kGopkg;

  const auto start = std::chrono::steady_clock::now();
  auto run = testnet::runQuarnel({"pack", gopkg}, {.env = {"QUARNEL_HTTP_TIMEOUT=" + std::to_string(kTimeoutSeconds)}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(normalize(run, run.err), expectedLog(row));
  switch (row.place) {
    case Place::discovery:
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(testnet::listTree(run.tmpDir), Files{}) << "nothing made before the resolution";
      EXPECT_EQ(run.files(), Files{});
      break;
    case Place::clone:
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_TRUE(onlyReturns(run.out)) << testing::PrintToString(run.out);
      EXPECT_EQ(testnet::listTree(run.tmpDir), Files{}) << "the workspace is removed";
      EXPECT_EQ(run.files(), Files{});
      break;
    case Place::archive:
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_TRUE(onlyReturns(run.out)) << testing::PrintToString(run.out);
      EXPECT_EQ(e2e::normalizeAll(run, testnet::listTree(run.tmpDir)), Files{"pack-tmpN"})
          << "the workspace is removed, the temporary tarball stays";
      EXPECT_EQ(run.files(), Files{}) << "no tarball under its final name";
      break;
    case Place::api:
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(normalize(run, settled(run.out)),
                "\r\r\nPackaging successfully created in $CWD/tidewater\n    Binary: tidewater\n\n");
      EXPECT_EQ(testnet::listTree(run.tmpDir), Files{});
      EXPECT_EQ(run.files(), (Files{"tidewater/", "tidewater/tidewater.spec", "tidewater_1.1.0.orig.tar.gz"}));
      expectPlaceholderSpec(run.readFile("tidewater/tidewater.spec"));
      break;
  }
  if (row.attempts) {
    EXPECT_EQ(row.attempts(), row.expectedAttempts) << "tries of the failing server";
  }
  // The short limits were taken: with the defaults a dead server alone
  // would hold the run for 30 s or more.
  EXPECT_LT(seconds, 25.0) << "QUARNEL_HTTP_TIMEOUT was not applied";
}

INSTANTIATE_TEST_SUITE_P(Table, NetFaults, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
