// Description and licence of an import path, directly on github.com or by
// go-import discovery, through the test network.
#include <gtest/gtest.h>

#include "metadata/lookup.h"
#include "forge/github.h"
#include "testnet.h"

namespace {

// Lists host and target of the recorded requests in order. The target keeps its query and its
// escaping, which the tests below depend on.
std::vector<std::string> requestLines() {
  std::vector<std::string> lines;
  for (const auto& r : testnet::requests()) lines.push_back(r.host + r.target);
  return lines;
}

// SetUp() runs before each TEST_F, so no test depends on the GitHub setup another one left behind.
// The lookups below are given nothing but an import path.
struct Metadata : ::testing::Test {
  void SetUp() override { quarnel::initGitHub("", "", ""); }
};

struct LookupCase {
  std::string name;
  std::string gopkg;
  std::string description;
  std::string license;
  // The requests of both lookups in one list: first those for the description, then those for the
  // licence.
  std::vector<std::string> requests;
};

TEST_F(Metadata, DescriptionAndLicenceDirectlyAndByDiscovery) {
  REQUIRE_TESTNET();
  // The blanks and the newline around the description are there to be trimmed: the case below
  // expects the bare sentence.
  testnet::serveGitHubRepo({.owner = "quarnel-demo", .repo = "tidewater",
                            .description = "  Tide tables for European harbours\n", .licenseKey = "mit"});
  testnet::serveGitHubRepo({.owner = "owner", .repo = "lib", .description = "A vanity library",
                            .licenseKey = "bsd-3-clause"});
  testnet::serveGitHubRepo({.owner = "owner", .repo = "src", .descriptionNull = true,
                            .licenseKey = "other"});
  // The repository URL ends in .git, which must be cut off: the API is asked for repos/owner/lib.
  testnet::serveGoImport("vanity.test/lib", "vanity.test/lib", "git", "https://github.com/owner/lib.git");
  // Only the go-source tag points at GitHub here.
  testnet::serveGoImport("go.vanity.test/src", "go.vanity.test/src", "git", "https://git.example.test/src",
                         {"<meta name=\"go-source\" content=\"go.vanity.test/src https://github.com/owner/src "
                          "https://github.com/owner/src/tree/main{/dir} "
                          "https://github.com/owner/src/blob/main{/dir}/{file}#L{line}\">"});
  const std::string lib = "vanity.test/lib?go-get=1";
  const std::string src = "go.vanity.test/src?go-get=1";
  // The discovery page appears twice in the vanity cases because each lookup resolves the import
  // path anew. A path directly on github.com needs no discovery and goes straight to the API.
  const std::vector<LookupCase> cases = {
      {"direct", "github.com/quarnel-demo/tidewater", "Tide tables for European harbours", "MIT",
       {"api.github.com/repos/quarnel-demo/tidewater", "api.github.com/repos/quarnel-demo/tidewater/license"}},
      {"go-import", "vanity.test/lib", "A vanity library", "BSD-3-Clause",
       {lib, "api.github.com/repos/owner/lib", lib, "api.github.com/repos/owner/lib/license"}},
      {"go-source", "go.vanity.test/src", "", "TODO",
       {src, "api.github.com/repos/owner/src", src, "api.github.com/repos/owner/src/license"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded requests pile up over the cases, so the count before the lookups marks where this
    // case's share of the list begins.
    size_t before = testnet::requests().size();
    auto description = quarnel::getDescriptionForGopkg(c.gopkg);
    ASSERT_TRUE(description.ok()) << description.error().message();
    EXPECT_EQ(*description, c.description);
    auto license = quarnel::getLicenseForGopkg(c.gopkg);
    ASSERT_TRUE(license.ok()) << license.error().message();
    EXPECT_EQ(*license, c.license);
    auto lines = requestLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.requests);
  }
}

TEST_F(Metadata, FailuresChainFromTheOutsideIn) {
  REQUIRE_TESTNET();
  testnet::serve("other.test", "/none", testnet::Response{.status = 404, .body = "<p>no such package</p>"});
  // 5 << 20 is 5242880 bytes, above the discovery limit of 4194304 (4 << 20) that the message
  // reports.
  testnet::serve("other.test", "/big", testnet::Response{.body = std::string(5 << 20, ' ')});
  testnet::serveGoImport("vanity.test/nolicence", "vanity.test/nolicence", "git", "https://github.com/owner/nolic");
  testnet::serveGitHubRepo({.owner = "owner", .repo = "nolic", .description = "d"});
  struct Case {
    std::string gopkg;
    std::string want;
  };
  // The 404 page of other.test/none ends as "not on GitHub" and not as an HTTP error. The
  // nolicence case does find its repository, so its message starts with the later step, "get
  // license". The spelling GITHUB.COM is not taken for github.com.
  const std::vector<Case> cases = {
      {"other.test/none",
       "find GitHub repo: find GitHub owner repo: \"other.test/none\" is not on GitHub"},
      {"other.test/big",
       "find GitHub repo: find GitHub owner repo: HTTP get: Get \"https://other.test/big?go-get=1\": "
       "response body exceeds 4194304 bytes"},
      {"vanity.test/nolicence",
       "get license for Go package: GET https://api.github.com/repos/owner/nolic/license: 404 Not Found"},
      {"GITHUB.COM/owner/nolic",
       "find GitHub repo: find GitHub owner repo: \"GITHUB.COM/owner/nolic\" is not on GitHub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gopkg);
    auto license = quarnel::getLicenseForGopkg(c.gopkg);
    ASSERT_FALSE(license.ok());
    EXPECT_EQ(license.error().message(), c.want);
  }
}

// Outside input stays inside the path of the discovery request.
TEST_F(Metadata, DiscoveryRequestKeepsTheImportPathInItsPath) {
  REQUIRE_TESTNET();
  // In the request "?" becomes %3F, "#" %23, the space %20 and "%" %25, so "%2F" arrives as
  // "%252F". The one real question mark left is that of go-get=1. The error message shows the path
  // as it was given.
  auto r = quarnel::findGitHubOwnerRepo("vanity.test/a?b=1#c d%2F");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "\"vanity.test/a?b=1#c d%2F\" is not on GitHub");
  EXPECT_EQ(requestLines(), std::vector<std::string>{"vanity.test/a%3Fb=1%23c%20d%252F?go-get=1"});

  auto odd = quarnel::findGitHubOwnerRepo("user@vanity.test/x");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message(), "HTTP get: invalid host name \"user@vanity.test\" in import path");
  // Still the one request from the first lookup: the host name is refused before anything is sent.
  // In a URL, the part before "@" would be read as user information and vanity.test as the host.
  EXPECT_EQ(testnet::requests().size(), 1u);
}

}  // namespace
