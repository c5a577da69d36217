// Which forge a repository URL names, from its host and the shape of its path.
#include "forge/forge_repo.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarnel {
namespace {

TEST(ForgeRepoOf, KnownForgesByHostAndPathShape) {
  struct Case {
    std::string url;
    ForgeKind kind;
    std::string path;
  };
  // A trailing .git or slash is dropped from the path. GitLab paths may have more than two
  // segments, as groups nest, while codeberg.org takes exactly owner and repo, and git.sr.ht needs
  // the ~ before the owner. The host must match exactly, so a port, a user name or capital letters
  // give none. So do a query, a percent escape, "..", an empty segment or a space in the path.
  const std::vector<Case> cases = {
      {"https://gitlab.com/group/project.git", ForgeKind::gitlab, "group/project"},
      {"https://salsa.debian.org/go-team/packages/tool", ForgeKind::gitlab, "go-team/packages/tool"},
      {"https://codeberg.org/owner/repo/", ForgeKind::forgejo, "owner/repo"},
      {"https://bitbucket.org/ws/my_repo.v2", ForgeKind::bitbucket, "ws/my_repo.v2"},
      {"https://git.sr.ht/~owner/repo", ForgeKind::sourcehut, "~owner/repo"},
      // None of these is asked anything.
      {"https://github.com/owner/repo", ForgeKind::none, ""},
      {"https://example.test/owner/repo", ForgeKind::none, ""},
      {"https://GitLab.com/group/project", ForgeKind::none, ""},
      {"https://gitlab.com:8443/group/project", ForgeKind::none, ""},
      {"https://user@gitlab.com/group/project", ForgeKind::none, ""},
      {"http://gitlab.com/group/project", ForgeKind::none, ""},
      {"https://gitlab.com/group", ForgeKind::none, ""},
      {"https://codeberg.org/a/b/c", ForgeKind::none, ""},
      {"https://git.sr.ht/owner/repo", ForgeKind::none, ""},
      {"https://gitlab.com/group/project?x=1", ForgeKind::none, ""},
      {"https://gitlab.com/group/%2e%2e", ForgeKind::none, ""},
      {"https://gitlab.com/group/../project", ForgeKind::none, ""},
      {"https://gitlab.com/group//project", ForgeKind::none, ""},
      {"https://codeberg.org/owner/re po", ForgeKind::none, ""},
      {"", ForgeKind::none, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ForgeRepo got = forgeRepoOf(c.url);
    EXPECT_EQ(got.kind, c.kind);
    // With no forge found, the kind is the whole answer; path and webUrl aren't checked.
    if (c.kind == ForgeKind::none) continue;
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.webUrl, "https://" + got.host + "/" + c.path);
  }
}

}  // namespace
}  // namespace quarnel
