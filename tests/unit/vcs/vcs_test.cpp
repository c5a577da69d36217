/*
 * Checks the two steps that turn an import path into a repository without any request: refusing
 * malformed paths with a reason, then applying the built-in host and suffix rules. Both tests walk
 * a table and compare exact texts. The second table repeats two malformed paths to show that
 * repoRootForImportPath applies the same refusal and wraps its reason in a longer message.
 */
#include "vcs/vcs.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(InvalidImportPathReason, RefusesWhatCouldChangeHostPathOrOptions) {
  // An empty reason means the path is accepted. The NUL case passes its length, 16, because a
  // plain literal would end at the NUL and become the valid github.com/o/r. Characters are judged
  // byte by byte, so a two-byte UTF-8 letter is reported by its first byte, \xc3.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"github.com/o/r", ""},
      {"example.org/a~b/c+d/e_f.g-h", ""},
      {"Example.ORG/X", ""},
      {"", "empty string"},
      {"github.com//r", "empty path element"},
      {"github.com/o/r/", "empty path element"},
      {"/github.com/o/r", "empty path element"},
      {"github.com/./r", "leading dot in path element"},
      {"github.com/o/..", "leading dot in path element"},
      {".github.com/o", "leading dot in path element"},
      {"github.com/.hidden", "leading dot in path element"},
      {"-oProxyCommand", "leading dash in path element"},
      {"github.com/o/-r", "leading dash in path element"},
      {"user@github.com/o/r", "invalid char '@'"},
      {"github.com/o/r?x=1", "invalid char '?'"},
      {"github.com/o/r#x", "invalid char '#'"},
      {"github.com/o/%2e%2e", "invalid char '%'"},
      {"github.com:22/o/r", "invalid char ':'"},
      {"github.com\\o\\r", "invalid char '\\\\'"},
      {"github.com/o r", "invalid char ' '"},
      {"github.com/o/r\n", "invalid char '\\n'"},
      {std::string("github.com/o/r\0x", 16), "invalid char '\\x00'"},
      {"github.com/o/r\xc3\xa9", "invalid char '\\xc3'"},
  };
  for (const auto& [path, reason] : cases) EXPECT_EQ(invalidImportPathReason(path), reason) << path;
}

// A non-empty error marks a case that must fail; its other expectations are then left empty and
// not compared.
struct RootCase {
  std::string path;
  std::string vcsCmd;  // "" when an error is expected
  std::string repo;
  std::string root;
  std::string error;
};

// Paths that the built-in rules settle without any request.
TEST(RepoRootForImportPath, BuiltInRules) {
  const std::vector<RootCase> cases = {
      {"github.com/o/r", "git", "https://github.com/o/r", "github.com/o/r", ""},
      {"github.com/Some_O.w-n/r.x/sub/dir", "git", "https://github.com/Some_O.w-n/r.x", "github.com/Some_O.w-n/r.x",
       ""},
      {"bitbucket.org/u/p/sub", "git", "https://bitbucket.org/u/p", "bitbucket.org/u/p", ""},
      {"example.org/repo.git/foo/bar", "git", "https://example.org/repo", "example.org/repo.git", ""},
      {"example.org/a.git/b.git/c", "git", "https://example.org/a.git/b", "example.org/a.git/b.git", ""},
      {"example.org/user/foo.hg", "hg", "https://example.org/user/foo", "example.org/user/foo.hg", ""},
      {"git.example.org/~user/proj.svn/x", "svn", "https://git.example.org/~user/proj", "git.example.org/~user/proj.svn",
       ""},
      {"github.com/o", "", "", "", "invalid github.com import path \"github.com/o\""},
      {"github.com", "", "", "", "invalid github.com import path \"github.com\""},
      {"github.com/o/r~1", "", "", "", "invalid github.com import path \"github.com/o/r~1\""},
      {"github.com/o/r.git", "", "", "", "invalid version control suffix in github.com/ path"},
      {"github.com/o/r.hg/sub", "", "", "", "invalid version control suffix in github.com/ path"},
      {"bitbucket.org/u", "", "", "", "invalid bitbucket.org import path \"bitbucket.org/u\""},
      {"example.org/x.fossil", "", "", "", "unknown version control system \"fossil\""},
      {"intranet/x", "", "", "", "unrecognized import path \"intranet/x\": import path does not begin with hostname"},
      {"github.com/o/../../evil", "", "", "",
       "invalid import path \"github.com/o/../../evil\": leading dot in path element"},
      {"-uevil/x", "", "", "", "invalid import path \"-uevil/x\": leading dash in path element"},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.path);
    Result<RepoRoot> rr = repoRootForImportPath(c.path);
    if (!c.error.empty()) {
      ASSERT_FALSE(rr.ok());
      EXPECT_EQ(rr.error().message(), c.error);
      // A failed result has no RepoRoot to read, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(rr.ok()) << rr.error().message();
    // Stops here on null, because the next line reads through the pointer.
    ASSERT_NE(rr->vcs, nullptr);
    EXPECT_EQ(rr->vcs->cmd, c.vcsCmd);
    EXPECT_EQ(rr->repo, c.repo);
    EXPECT_EQ(rr->root, c.root);
  }
}

}  // namespace
}  // namespace quarnel
