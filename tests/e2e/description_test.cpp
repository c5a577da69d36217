// The long description of an import path from its repository's README,
// through the test network.
#include <gtest/gtest.h>

#include "metadata/description.h"
#include "forge/github.h"
#include "testnet.h"

namespace {

// Runs getLongDescriptionForGopkg against answers served in the test network and compares whole
// texts and whole error messages. Each test registers its repositories first and then asks for the
// description, which takes the lookup through finding the repository, fetching its README,
// decoding the content and formatting it. SetUp gives the GitHub client empty credentials before
// each test. The same README has two expected forms, and its file name decides which one applies.
struct LongDescription : ::testing::Test {
  void SetUp() override { quarnel::initGitHub("", "", ""); }
};

// The first item is too long for one wrapped line, so the Markdown form breaks it with a hanging
// indent while the plain form keeps it whole. Both forms indent text by a space and turn an empty
// line into " .".
const char* const kReadme =
    "# harbour\n\nTide tables for *European* harbours.\n\n"
    "- first item, with a text that is long enough to be wrapped onto the next line\n"
    "- second\n";

// The Markdown form of kReadme in control format.
const char* const kRendered =
    " harbour\n .\n .\n Tide tables for *European* harbours.\n .\n"
    "  * first item, with a text that is long enough to be wrapped onto the\n"
    "    next line\n"
    "  * second\n";

// kReadme taken as plain text.
const char* const kPlain =
    " # harbour\n .\n Tide tables for *European* harbours.\n .\n"
    " - first item, with a text that is long enough to be wrapped onto the next line\n"
    " - second\n";

TEST_F(LongDescription, RendersMarkdownReadmesAndReformatsOthers) {
  REQUIRE_TESTNET();
  struct Case {
    std::string repo;
    std::string readmeName;
    std::string want;
  };
  // Only the extension counts, and its case matters: NOTES.mkdn and docs/README.mdown are
  // rendered, while README.MD and README.MARKDOWN are taken as plain text.
  const std::vector<Case> cases = {
      {"md", "README.md", kRendered},          {"markdown", "README.markdown", kRendered},
      {"notes", "NOTES.mkdn", kRendered},      {"mdown", "docs/README.mdown", kRendered},
      {"plain", "README", kPlain},             {"upper", "README.MARKDOWN", kPlain},
      {"upper-md", "README.MD", kPlain},       {"rst", "README.rst", kPlain},
  };
  for (const auto& c : cases) {
    testnet::serveGitHubRepo({.owner = "owner", .repo = c.repo, .description = "d", .readmeName = c.readmeName,
                              .readmeContent = kReadme});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readmeName);
    auto text = quarnel::getLongDescriptionForGopkg("github.com/owner/" + c.repo);
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(*text, c.want);
  }
}

TEST_F(LongDescription, FindsTheRepositoryByDiscovery) {
  REQUIRE_TESTNET();
  testnet::serveGoImport("vanity.test/harbour", "vanity.test/harbour", "git", "https://github.com/owner/harbour");
  testnet::serveGitHubRepo({.owner = "owner", .repo = "harbour", .description = "d", .readmeName = "README.md",
                            .readmeContent = kReadme});
  auto text = quarnel::getLongDescriptionForGopkg("vanity.test/harbour");
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text, kRendered);
  // The exact list proves that one discovery request and one README request are enough, with no
  // separate request for the repository itself.
  std::vector<std::string> targets;
  for (const auto& r : testnet::requests()) targets.push_back(r.host + r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"vanity.test/harbour?go-get=1",
                                               "api.github.com/repos/owner/harbour/readme"}));
}

TEST_F(LongDescription, FailuresNameTheStep) {
  REQUIRE_TESTNET();
  testnet::serveGitHubRepo({.owner = "owner", .repo = "noreadme", .description = "d"});
  testnet::Response bad;
  // In the raw string \n stays a JSON escape and becomes a line break only when the JSON is
  // parsed. The asterisk follows seven valid characters, hence "input byte 7" below.
  bad.body = R"({"name":"README.md","content":"SGVsbG8*\n","encoding":"base64"})";
  bad.contentType = "application/json; charset=utf-8";
  testnet::serve("api.github.com", "/repos/owner/badcontent/readme", bad);
  // Each '>' opens another block quote, so 40 of them exceed the limit of 32 levels.
  testnet::serveGitHubRepo({.owner = "owner", .repo = "deep", .description = "d", .readmeName = "README.md",
                            .readmeContent = std::string(40, '>') + " too deep\n"});
  struct Case {
    std::string gopkg;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"example.test/none", "find github repo: find GitHub owner repo: \"example.test/none\" is not on GitHub"},
      {"github.com/owner/noreadme",
       "get readme: GET https://api.github.com/repos/owner/noreadme/readme: 404 Not Found"},
      {"github.com/owner/badcontent", "get content: illegal base64 data at input byte 7"},
      {"github.com/owner/deep", "fail to render Markdown: blocks nested more than 32 levels deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gopkg);
    auto text = quarnel::getLongDescriptionForGopkg(c.gopkg);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), c.want);
  }
}

}  // namespace
