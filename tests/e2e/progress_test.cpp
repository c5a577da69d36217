// The size lines of a whole run: the checkout ("go get") and the download
// of the hoster's archive ("Download"), on a terminal and off one.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "testnet.h"

namespace {

// A released program on github.com, with its archive and API answers.
void publishRelease(testnet::FixtureRepo& repo, const std::string& archiveFile) {
  repo.write("go.mod", "module github.com/owner/tool\n\ngo 1.19\n");
  repo.write("main.go", "package main\n\nfunc main() {}\n");
  repo.write("doc/notes.txt", std::string(300000, 'n'));
  repo.commit("First commit", 1600000000);
  repo.tag("v1.0.0");
  repo.publish("github.com", "/owner/tool");
  testnet::serveGitHubRepo({.owner = "owner", .repo = "tool", .description = "A tool"});
  testnet::Response archive;
  archive.bodyFile = archiveFile;
  testnet::serve("github.com", "/owner/tool/archive/v1.0.0.tar.gz", archive);
}

// Gzip data of about `bytes` bytes: noise does not compress.
std::string makeArchiveFile(size_t bytes) {
  const std::string path = testnet::makeTempDir() + "/tool-v1.0.0.tar.gz";
  testnet::writeFile(path, testnet::gzipData(testnet::noise(bytes)));
  return path;
}

TEST(ProgressLines, OnATerminalBothStepsShowTheirSizeLine) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  publishRelease(repo, makeArchiveFile(5 << 20));
  auto run = testnet::runQuarnel({"pack", "github.com/owner/tool"}, {.stdoutTty = true});
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  // Each indicator run: passes of "\r<blanks>\r<prefix>: <size>", each wipe
  // exactly as long as the line before it, then a lone "\r".
  const std::regex indicatorRun("((\r *\r(go get|Download): [0-9]+\\.[0-9]{2} [KMGT]iB)+)\r");
  const std::regex pass("\r( *)\r(go get|Download): [0-9]+\\.[0-9]{2} [KMGT]iB");
  std::vector<std::string> prefixes;
  std::string rest;
  size_t at = 0;
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), indicatorRun), end; it != end; ++it) {
    rest += run.out.substr(at, static_cast<size_t>(it->position()) - at);
    at = static_cast<size_t>(it->position() + it->length());
    const std::string passes = (*it)[1];
    size_t previous = 0;
    for (std::sregex_iterator p(passes.begin(), passes.end(), pass); p != end; ++p) {
      EXPECT_EQ((*p)[1].length(), previous) << testing::PrintToString(passes);
      previous = static_cast<size_t>(p->length()) - (*p)[1].length() - 1;
      if (prefixes.empty() || prefixes.back() != (*p)[2]) prefixes.push_back((*p)[2]);
    }
  }
  rest += run.out.substr(at);
  EXPECT_EQ(prefixes, (std::vector<std::string>{"go get", "Download"})) << testing::PrintToString(run.out);
  // Nothing else of the indicators is left between them or in the summary.
  EXPECT_EQ(rest.find('\r'), std::string::npos) << testing::PrintToString(run.out);
  EXPECT_EQ(rest.find("iB"), std::string::npos) << testing::PrintToString(run.out);
}

TEST(ProgressLines, OffATerminalEachIndicatorWritesOneReturn) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  publishRelease(repo, makeArchiveFile(5 << 20));
  auto run = testnet::runQuarnel({"pack", "github.com/owner/tool"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\r'), 2) << testing::PrintToString(run.out);
  EXPECT_EQ(run.out.find("iB"), std::string::npos) << testing::PrintToString(run.out);
}

}  // namespace
