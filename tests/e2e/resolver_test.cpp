// Import paths resolved through go-import discovery on the test network:
// in-process for the resolver's own answers, and through the binary where
// the packager sees the result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "vcs/vcs.h"
#include "testnet.h"

namespace {

using quarnel::RepoRoot;
using quarnel::Result;

// Serves hand-made discovery pages and checks what repoRootForImportPath makes of them: a version
// control system, repository and root, or one exact error message. page() builds each HTML answer
// for vanity.test, the table tests serve it and call the resolver in-process, and two further
// tests run the program itself to see its requests or its final wording. The served pages and the
// request log belong to the test network and are shared, so a test resets it before serving
// anything. Messages are mostly compared whole, so a changed context or prefix in the resolver
// shows up here.
testnet::Response page(const std::vector<std::string>& metaContents, int status = 200) {
  testnet::Response r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = "<!DOCTYPE html>\n<html><head>\n";
  for (const std::string& c : metaContents) r.body += "<meta name=\"go-import\" content=\"" + c + "\">\n";
  r.body += "</head><body>nothing to see</body></html>\n";
  return r;
}

// A row either fills vcsCmd, repo and root and leaves error empty, or fills error and leaves those
// three empty. The loop looks only at error to decide which half to check.
struct DiscoveryCase {
  std::string name;
  std::string importPath;
  // The target includes the query string. Two entries are needed where the import path lies below
  // the announced root, because the resolver then fetches the root's page as well and compares the
  // two.
  std::vector<std::pair<std::string, testnet::Response>> pages;  // target on vanity.test -> page
  std::string vcsCmd;                                              // "" when an error is expected
  std::string repo;
  std::string root;
  std::string error;
};

TEST(Resolver, GoImportDiscovery) {
  REQUIRE_TESTNET();
  // This is the address of the root's page. The rows for vanity.test/tool/sub use it too, where
  // the second fetch fails or disagrees.
  const std::string url = "https://vanity.test/tool?go-get=1";
  const std::string unrecognized = "unrecognized import path \"vanity.test/tool\": ";
  // A tag matches when its prefix is the import path or a parent of it. For vanity.test/tool, both
  // "vanity.test" and "vanity.test/tool" match, which makes the "several" row ambiguous, while
  // "vanity.test/toolbox" does not. A "mod" entry is passed over when a repository entry stands
  // beside it, but is an error when alone. The row with the trailing slash expects the error to
  // name the first page, so it needs no page for the root.
  const std::vector<DiscoveryCase> cases = {
      {"exact root", "vanity.test/tool", {{"/tool?go-get=1", page({"vanity.test/tool git https://code.test/r/tool"})}},
       "git", "https://code.test/r/tool", "vanity.test/tool", ""},
      {"module proxy entry beside the repository", "vanity.test/tool",
       {{"/tool?go-get=1", page({"vanity.test/tool mod https://proxy.test", "vanity.test/tool git https://code.test/t"})}},
       "git", "https://code.test/t", "vanity.test/tool", ""},
      {"other prefixes are ignored", "vanity.test/tool",
       {{"/tool?go-get=1", page({"vanity.test/other git https://code.test/o", "vanity.test/tool hg https://code.test/t"})}},
       "hg", "https://code.test/t", "vanity.test/tool", ""},
      {"a tag in a page that is not OK still counts", "vanity.test/tool",
       {{"/tool?go-get=1", page({"vanity.test/tool git https://code.test/t"}, 404)}}, "git", "https://code.test/t",
       "vanity.test/tool", ""},
      {"subpackage verified at the root", "vanity.test/tool/sub/pkg",
       {{"/tool/sub/pkg?go-get=1", page({"vanity.test/tool git https://code.test/t"})},
        {"/tool?go-get=1", page({"vanity.test/tool git https://code.test/t"})}},
       "git", "https://code.test/t", "vanity.test/tool", ""},
      {"host alone", "vanity.test", {{"/?go-get=1", page({"vanity.test git https://code.test/all"})}}, "git",
       "https://code.test/all", "vanity.test", ""},
      {"not found", "vanity.test/tool", {{"/tool?go-get=1", page({}, 404)}}, "", "", "",
       unrecognized + "reading " + url + ": 404 Not Found"},
      {"no matching tag", "vanity.test/tool", {{"/tool?go-get=1", page({"vanity.test/toolbox git https://code.test/b"})}},
       "", "", "", unrecognized + "parse " + url +
                       ": no go-import meta tags (meta tag \"vanity.test/toolbox\" did not match import path vanity.test/tool)"},
      {"several matching tags", "vanity.test/tool",
       {{"/tool?go-get=1", page({"vanity.test git https://code.test/a", "vanity.test/tool git https://code.test/b"})}},
       "", "", "", unrecognized + "parse " + url + ": multiple meta tags match import path \"vanity.test/tool\""},
      {"only a module proxy", "vanity.test/tool", {{"/tool?go-get=1", page({"vanity.test/tool mod https://proxy.test"})}},
       "", "", "", unrecognized + "parse " + url + ": only a module proxy (\"mod\") is announced, no repository"},
      {"unknown vcs", "vanity.test/tool", {{"/tool?go-get=1", page({"vanity.test/tool darcs https://code.test/t"})}},
       "", "", "", unrecognized + url + ": unknown vcs \"darcs\""},
      {"root page disagrees", "vanity.test/tool/sub",
       {{"/tool/sub?go-get=1", page({"vanity.test/tool git https://evil.test/t"})},
        {"/tool?go-get=1", page({"vanity.test/tool git https://code.test/t"})}},
       "", "", "", "unrecognized import path \"vanity.test/tool/sub\": https://vanity.test/tool/sub?go-get=1 and " + url +
                       " disagree about go-import for vanity.test/tool"},
      {"root page missing", "vanity.test/tool/sub",
       {{"/tool/sub?go-get=1", page({"vanity.test/tool git https://code.test/t"})}, {"/tool?go-get=1", page({}, 404)}},
       "", "", "", "unrecognized import path \"vanity.test/tool/sub\": reading " + url + ": 404 Not Found"},
      {"announced root with a trailing slash", "vanity.test/tool/sub",
       {{"/tool/sub?go-get=1", page({"vanity.test/tool/ git https://code.test/t"})}}, "", "", "",
       "unrecognized import path \"vanity.test/tool/sub\": https://vanity.test/tool/sub?go-get=1: invalid go-import "
       "root \"vanity.test/tool/\": empty path element"},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Many rows serve the same target with different contents, so a page left from one row could
    // answer the next.
    testnet::reset();
    for (const auto& [target, response] : c.pages) testnet::serve("vanity.test", target, response);
    Result<RepoRoot> rr = quarnel::repoRootForImportPath(c.importPath);
    // An error row must go on to the next one here, because the checks below read the value of a
    // successful result. A failed ASSERT leaves the whole test, so the remaining rows are then not
    // run.
    if (!c.error.empty()) {
      ASSERT_FALSE(rr.ok());
      EXPECT_EQ(rr.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(rr.ok()) << rr.error().message();
    EXPECT_EQ(rr->vcs->cmd, c.vcsCmd);
    EXPECT_EQ(rr->repo, c.repo);
    EXPECT_EQ(rr->root, c.root);
  }
}

// The repository URL goes to git as it is: only plain https URLs pass.
TEST(Resolver, RefusesRepositoryUrlsOtherThanHttps) {
  REQUIRE_TESTNET();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ssh://git@code.test/t", "only https repository URLs are accepted"},
      {"git://code.test/t", "only https repository URLs are accepted"},
      {"file:///etc", "only https repository URLs are accepted"},
      {"http://code.test/t", "only https repository URLs are accepted"},
      {"ext::sh", "no scheme"},
      {"-uhttps://code.test/t", "only https repository URLs are accepted"},
      {"https://user@code.test/t", "invalid char '@' in host"},
      {"https:///t", "no host"},
      {"https://-x.test/t", "invalid host"},
      {"https://code.test:x/t", "invalid port"},
  };
  for (const auto& [repoUrl, why] : cases) {
    SCOPED_TRACE(repoUrl);
    testnet::reset();
    // The URL becomes the third field of the tag, so a row must not contain spaces or double
    // quotes.
    testnet::serve("vanity.test", "/tool?go-get=1", page({"vanity.test/tool git " + repoUrl}));
    Result<RepoRoot> rr = quarnel::repoRootForImportPath("vanity.test/tool");
    ASSERT_FALSE(rr.ok());
    EXPECT_EQ(rr.error().message(), "unrecognized import path \"vanity.test/tool\": https://vanity.test/tool?go-get=1: "
                                    "invalid repo root \"" + repoUrl + "\": " + why);
  }
}

// GitHub credentials in the environment must not reach the hosts asked for go-import pages, even
// when the repository they announce is on GitHub. The run is made to stop right after resolving,
// so its request list holds discovery only.
TEST(Resolver, DiscoveryRequestsCarryNoCredentials) {
  REQUIRE_TESTNET();
  testnet::reset();
  testnet::serveGoImport("go.uber.org/zap/zapcore", "go.uber.org/zap", "git", "https://github.com/uber-go/zap");
  testnet::serveGoImport("go.uber.org/zap", "go.uber.org/zap", "git", "https://github.com/uber-go/zap");
  testnet::RunOptions options;
  options.env = {"GITHUB_USERNAME=someone", "GITHUB_PASSWORD=secret", "GITHUB_OTP=123456"};
  options.cwd = testnet::makeTempDir();
  // A non-empty output directory aborts the run once the root is known. The file "keep" has no
  // content, but its presence is enough to make the directory non-empty.
  ASSERT_EQ(mkdir((options.cwd + "/go-uber-zap").c_str(), 0755), 0);
  testnet::writeFile(options.cwd + "/go-uber-zap/keep", "");
  testnet::RunResult r = testnet::runQuarnel({"pack", "https://go.uber.org/zap/zapcore"}, options);
  EXPECT_EQ(r.err,
            "Executing 'pack' command...\n"
            "Continuing with repository root \"go.uber.org/zap\" instead of specified import path "
            "\"go.uber.org/zap/zapcore\"\n"
            "Output directory \"go-uber-zap\" exists and is non-empty, aborting\n");
  EXPECT_EQ(r.exitStatus, 1);
  std::vector<std::string> seen;
  for (const testnet::Request& req : testnet::requests()) {
    seen.push_back(req.host + req.target);
    EXPECT_EQ(req.header("authorization"), "");
    EXPECT_EQ(req.header("x-github-otp"), "");
  }
  // The subpackage is asked first, then the announced root. Exactly two requests also means that
  // nothing went to github.com or its API before the abort.
  EXPECT_EQ(seen, (std::vector<std::string>{"go.uber.org/zap/zapcore?go-get=1", "go.uber.org/zap?go-get=1"}));
}

// The resolver's message must come through the program unchanged, between the "Verifying
// arguments" prefix and the closing hint. Leaving out the command also covers the fallback to
// 'pack'.
TEST(Resolver, FailureReadsBehindVerifyingArguments) {
  REQUIRE_TESTNET();
  testnet::reset();
  testnet::serve("vanity.test", "/tool?go-get=1", page({}, 404));
  testnet::RunResult r = testnet::runQuarnel({"vanity.test/tool"});
  EXPECT_EQ(r.err, "No command provided. Defaulting to 'pack' command...\n"
                   "Verifying arguments: unrecognized import path \"vanity.test/tool\": reading "
                   "https://vanity.test/tool?go-get=1: 404 Not Found \u2014 did you specify a Go package import path?\n");
  EXPECT_EQ(r.exitStatus, 1);
}

// The valid tag stands at the start of the page, so a resolver that parsed what it had read so far
// would succeed. The test demands an error instead.
TEST(Resolver, OversizedDiscoveryPageIsNotRead) {
  REQUIRE_TESTNET();
  testnet::reset();
  testnet::Response big = page({"vanity.test/tool git https://code.test/t"});
  // 5 << 20 is 5242880 spaces, which with the page in front makes the body slightly larger than 5
  // MiB.
  big.body += std::string(5 << 20, ' ');
  testnet::serve("vanity.test", "/tool?go-get=1", big);
  Result<RepoRoot> rr = quarnel::repoRootForImportPath("vanity.test/tool");
  ASSERT_FALSE(rr.ok());
  // rfind with position 0 can match only at the start, so it yields 0 for the right prefix and
  // npos otherwise. The reason after the URL is left open.
  EXPECT_EQ(rr.error().message().rfind("unrecognized import path \"vanity.test/tool\": https fetch: Get "
                                       "\"https://vanity.test/tool?go-get=1\": ",
                                       0),
            0u)
      << rr.error().message();
}

}  // namespace
