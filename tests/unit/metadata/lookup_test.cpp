#include "metadata/lookup.h"

#include <gtest/gtest.h>

#include "forge/github.h"

namespace quarnel {
namespace {

// The import path asked for in every row of the page table. The first field of a tag's content
// must equal it exactly, so neither a parent path nor other letter case matches.
constexpr const char* kGopkg = "example.org/x";

// The content goes in unescaped and must hold no double quote. Rows that need other quoting,
// attribute order or duplicate attributes spell out the tag by hand.
std::string goImport(const std::string& content) {
  return "<meta name=\"go-import\" content=\"" + content + "\">\n";
}
std::string goSource(const std::string& content) {
  return "<meta name=\"go-source\" content=\"" + content + "\">\n";
}

struct PageCase {
  std::string name;
  std::string page;
  std::string want;  // "" : no match
};

TEST(FindGitHubOwnerRepoInPage, AppliesTheMetaMatch) {
  // It holds a GitHub URL of its own, so a result of "src/tree" proves that the third field of
  // go-source was read; the second field would have given "o/r".
  const std::string dirTemplate = "https://github.com/src/tree/main{/dir}";
  // A go-import tag needs exactly three fields and a go-source tag four; in both the third
  // supplies the repository. A tag that fails is skipped and the scan goes on, so the first usable
  // tag in document order wins. One trailing .git is cut: "o/r.git.git" becomes "o/r.git". Of two
  // equal attributes the last counts, although HTML parsers normally keep the first. Tags within
  // comments are ignored, but those in an error page still count.
  const std::vector<PageCase> cases = {
      {"go-import with .git", goImport("example.org/x git https://github.com/o/r.git"), "o/r"},
      {".git removed once", goImport("example.org/x git https://github.com/o/r.git.git"), "o/r.git"},
      {"trailing slash", goImport("example.org/x git https://github.com/o/r/"), "o/r"},
      {"fields split at any white space",
       "<meta name=go-import content=\"\n\texample.org/x \t git\r\n https://github.com/o/r  \">", "o/r"},
      {"go-import with 4 fields, go-source still matches",
       goImport("example.org/x git https://github.com/o/r extra") +
           goSource("example.org/x https://github.com/o/r " + dirTemplate + " f"),
       "src/tree"},
      {"go-source with 3 fields", goSource("example.org/x https://github.com/o/r " + dirTemplate), ""},
      {"parent path does not match", goImport("example.org git https://github.com/o/r"), ""},
      {"import path in other letter case", goImport("Example.org/x git https://github.com/o/r"), ""},
      {"tag name in other letter case",
       "<meta name=\"Go-Import\" content=\"example.org/x git https://github.com/o/r\">", ""},
      {"other hoster does not end the scan",
       goImport("example.org/x git https://gitlab.com/o/r") +
           goImport("example.org/x git https://github.com/o2/r2"),
       "o2/r2"},
      {"document order decides", goSource("example.org/x _ https://github.com/a/b f") +
                                     goImport("example.org/x git https://github.com/c/d"),
       "a/b"},
      {"later attribute overwrites",
       "<meta name=go-import name=other content=\"example.org/x git https://github.com/o/r\">", ""},
      {"later attribute overwrites, matching",
       "<meta name=other name=go-import content=\"example.org/x git https://github.com/o/r\">",
       "o/r"},
      {"content before name", "<meta content=\"example.org/x git https://github.com/o/r\" name=go-import>",
       "o/r"},
      {"dot of the host is literal", goImport("example.org/x git https://githubXcom/o/r"), ""},
      {"only the owner", goImport("example.org/x git https://github.com/o"), ""},
      {"inside a comment", "<!-- " + goImport("example.org/x git https://github.com/o/r") + " -->", ""},
      {"error page body with the tag", "<html><body><h1>404</h1>" +
                                           goImport("example.org/x git https://github.com/o/r") +
                                           "</body></html>",
       "o/r"},
      {"empty page", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findGitHubOwnerRepoInPage(c.page, kGopkg), c.want);
  }
}

TEST(GitHubRegexp, FindsOwnerAndRepositoryAnywhere) {
  struct Case {
    std::string text;
    bool matches;
    std::string group;
  };
  // The host may stand anywhere in the text, but its letter case and its dot are literal, and
  // owner and repository must both be non-empty. The expression keeps a .git suffix; removing it
  // is left to the page scan.
  const std::vector<Case> cases = {
      {"github.com/o/r", true, "o/r"},
      {"https://github.com/o/r/tree/main/sub", true, "o/r"},
      {"git@ssh.github.com/o/r.git", true, "o/r.git"},
      {"github.com/o", false, ""},
      {"github.com//r", false, ""},
      {"github.com/o/", false, ""},
      {"github-com/o/r", false, ""},
      {"GITHUB.COM/o/r", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Declared anew for each row, so a failed match is compared with an empty string and not with
    // the capture of the row before.
    std::string group;
    EXPECT_EQ(RE2::PartialMatch(c.text, githubRegexp(), &group), c.matches);
    EXPECT_EQ(group, c.group);
  }
}

TEST(GitHubLicenseToSPDXLicense, MapsExactlyTheTwelveKeys) {
  // Comparing whole maps makes an extra key fail as well as a missing one. The comparator is part
  // of the map's type, so std::less<> has to agree with the function's return type for the
  // comparison to compile.
  const std::map<std::string, std::string, std::less<>> want = {
      {"apache-2.0", "Apache-2.0"}, {"artistic-2.0", "Artistic-2.0"}, {"bsd-2-clause", "BSD-2-Clause"},
      {"bsd-3-clause", "BSD-3-Clause"}, {"cc0-1.0", "CC0-1.0"}, {"gpl-2.0", "GPL-2.0-only"},
      {"gpl-3.0", "GPL-3.0-only"}, {"isc", "ISC"}, {"lgpl-2.1", "LGPL-2.1-only"},
      {"lgpl-3.0", "LGPL-3.0-only"}, {"mit", "MIT"}, {"mpl-2.0", "MPL-2.0"},
  };
  EXPECT_EQ(githubLicenseToSPDXLicense(), want);
}

// The direct case needs no network; the split judges the element count.
TEST(FindGitHubRepo, SplitsDirectPathsIntoOwnerAndRepo) {
  struct Case {
    std::string gopkg;
    std::string owner, repo;  // when no error
    // Empty when the split is expected to succeed; this chooses the branch in the loop below.
    std::string error;
  };
  // Only the number of elements after "github.com/" is judged, not their content. "o/" splits into
  // "o" and "" and passes with an empty repo, while "o" is one element and "o/r/sub" three, so
  // both fail.
  const std::vector<Case> cases = {
      {"github.com/o/r", "o", "r", ""},
      {"github.com/o/", "o", "", ""},
      {"github.com//r", "", "r", ""},
      {"github.com/o/r/sub", "", "", "invalid GitHub repo: \"o/r/sub\" does not follow owner/repo"},
      {"github.com/o", "", "", "invalid GitHub repo: \"o\" does not follow owner/repo"},
      {"github.com/", "", "", "invalid GitHub repo: \"\" does not follow owner/repo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gopkg);
    auto r = findGitHubRepo(c.gopkg);
    if (c.error.empty()) {
      // An ASSERT leaves the whole test, because the result must not be dereferenced when it holds
      // an error.
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->owner, c.owner);
      EXPECT_EQ(r->repo, c.repo);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// Description and licence through the process-wide client, its network
// replaced by a stand-in that answers by URL.
struct MetadataFixture : ::testing::Test {
  // Keyed by the full URL. A URL without an entry gets a 404, so a test provokes a failure by
  // registering nothing.
  std::map<std::string, HttpResponse> answers;
  // Records every request, answered or not, so a test can show that a failure came before any
  // network use.
  std::vector<std::string> urls;
  void SetUp() override {
    initGitHub("", "", "");
    // The handler captures this fixture but sits in a client that outlives it, so it must not be
    // called once the test is over.
    gitHub().send = [this](const HttpRequest& r) -> Result<HttpResponse> {
      urls.push_back(r.url);
      auto it = answers.find(r.url);
      if (it == answers.end()) return HttpResponse{404, "404 Not Found", {}, R"({"message":"Not Found"})"};
      return it->second;
    };
  }
  // Initialises the client again after each test, because the handler set above refers to a
  // fixture that is about to be destroyed.
  void TearDown() override { initGitHub("", "", ""); }
  // The path is relative to the API root and has no leading slash. Registering the same path again
  // replaces the earlier answer.
  void answer(const std::string& path, std::string body) {
    answers["https://api.github.com/" + path] = HttpResponse{200, "200 OK", {}, std::move(body)};
  }
};

TEST_F(MetadataFixture, DescriptionIsTrimmedAndMayBeAbsent) {
  answer("repos/o/r", R"({"description":"  A tide\u00a0table\n\t"})");
  answer("repos/o/empty", R"({"description":null})");
  answer("repos/o/none", R"({})");
  auto r = getDescriptionForGopkg("github.com/o/r");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "A tide\u00a0table");
  // A null description and an absent one both count as success with an empty string.
  for (const char* gopkg : {"github.com/o/empty", "github.com/o/none"}) {
    auto empty = getDescriptionForGopkg(gopkg);
    ASSERT_TRUE(empty.ok()) << empty.error().message();
    EXPECT_EQ(*empty, "");
  }
}

TEST_F(MetadataFixture, LicenceKeysMapToSPDXOrTODO) {
  answer("repos/o/mit/license", R"({"license":{"key":"mit","spdx_id":"MIT"}})");
  answer("repos/o/other/license", R"({"license":{"key":"other","spdx_id":"NOASSERTION"}})");
  answer("repos/o/upper/license", R"({"license":{"key":"MIT"}})");
  answer("repos/o/nolicence/license", R"({"license":null})");
  answer("repos/o/nokey/license", R"({"license":{}})");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"github.com/o/mit", "MIT"},         {"github.com/o/other", "TODO"},
      {"github.com/o/upper", "TODO"},      {"github.com/o/nolicence", "TODO"},
      {"github.com/o/nokey", "TODO"},
  };
  for (const auto& [gopkg, want] : cases) {
    SCOPED_TRACE(gopkg);
    auto r = getLicenseForGopkg(gopkg);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, want);
  }
}

TEST_F(MetadataFixture, ErrorsChainFromTheOutsideIn) {
  // No answer is registered, so the request gets the fixture's 404. The licence getter puts its
  // own context before the request error, while the description getter below passes that error on
  // without a prefix.
  auto licence = getLicenseForGopkg("github.com/o/missing");
  ASSERT_FALSE(licence.ok());
  EXPECT_EQ(licence.error().message(),
            "get license for Go package: GET https://api.github.com/repos/o/missing/license: "
            "404 Not Found");
  auto description = getDescriptionForGopkg("github.com/o/missing");
  ASSERT_FALSE(description.ok());
  EXPECT_EQ(description.error().message(),
            "GET https://api.github.com/repos/o/missing: 404 Not Found");
  auto split = getLicenseForGopkg("github.com/o/r/sub");
  ASSERT_FALSE(split.ok());
  EXPECT_EQ(split.error().message(),
            "find GitHub repo: invalid GitHub repo: \"o/r/sub\" does not follow owner/repo");
  EXPECT_EQ(urls.size(), 2u);  // the split failure sends nothing
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// Identifiers keep the order of the list, and "GPL-2.0+" passes unchanged. One unacceptable entry
// empties the whole result, even beside a good "MIT", so no part of a doubtful list is used.
TEST(SpdxOfLicenseList, PlainIdentifiersJoinedWithAnd) {
  EXPECT_EQ(spdxOfLicenseList({"MIT"}), "MIT");
  EXPECT_EQ(spdxOfLicenseList({"MIT", "Apache-2.0"}), "MIT AND Apache-2.0");
  EXPECT_EQ(spdxOfLicenseList({"GPL-2.0+"}), "GPL-2.0+");
  EXPECT_EQ(spdxOfLicenseList({}), "");
  EXPECT_EQ(spdxOfLicenseList({"MIT", "%{lua: x}"}), "") << "nothing from the server reaches the file unchecked";
  // A line break inside an identifier would let the rest of the string stand as a line of its own
  // in the output.
  EXPECT_EQ(spdxOfLicenseList({"MIT\nRequires: evil"}), "");
  EXPECT_EQ(spdxOfLicenseList({""}), "");
}

}  // namespace
}  // namespace quarnel
