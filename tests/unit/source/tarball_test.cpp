/*
 * Checks how a release's repository URL, tag and compression become the download URL of its source
 * archive. releaseOf packs these into an upstream and tarballUrl returns either the URL or an
 * error. Failures fall into two kinds that callers can tell apart with isError: hosts without a
 * known archive scheme give errUnsupportedHoster, while URLs that are malformed or too short give
 * a message of their own.
 */
#include "source/tarball.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarnel {
namespace {

upstream releaseOf(const std::string& repoUrl, const std::string& tag, TarballCompression compression = TarballCompression::gz) {
  upstream u;
  // The last value is an import path that appears in none of the expected URLs: the archive
  // address comes from the repository URL alone.
  u.rr = std::make_shared<const RepoRoot>(RepoRoot{&gitVcs(), repoUrl, "example.org/x"});
  u.tag = tag;
  u.compression = compression;
  return u;
}

TEST(TarballUrl, KnownHostersGiveTheirArchiveUrl) {
  struct Case {
    std::string repo;
    std::string tag;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"https://github.com/owner/name.git", "release-1.2.0",
       "https://github.com/owner/name/archive/release-1.2.0.tar.gz"},
      {"https://github.com/owner/name", "v1.0.0", "https://github.com/owner/name/archive/v1.0.0.tar.gz"},
      {"https://codeberg.org/owner/name", "v0.3.1", "https://codeberg.org/owner/name/archive/v0.3.1.tar.gz"},
      {"https://git.sr.ht/~owner/name", "v2.0.0", "https://git.sr.ht/~owner/name/archive/v2.0.0.tar.gz"},
      // GitLab: the project is the second path segment, taken after ".git" is gone.
      {"https://gitlab.com/group/project.git", "v1.4.0",
       "https://gitlab.com/group/project/-/archive/v1.4.0/project-v1.4.0.tar.gz"},
      {"https://gitlab.com/group/sub/project", "v1.4.0",
       "https://gitlab.com/group/sub/project/-/archive/v1.4.0/sub-v1.4.0.tar.gz"},
      {"https://salsa.debian.org/go-team/tool.git", "debian/1.0",
       "https://salsa.debian.org/go-team/tool/-/archive/debian/1.0/tool-debian/1.0.tar.gz"},
      // A ".git" inside the name is not a suffix.
      {"https://github.com/owner/name.github.io", "v1", "https://github.com/owner/name.github.io/archive/v1.tar.gz"},
      // A tag cannot cut the archive URL short or turn into a query.
      {"https://github.com/owner/name", "v1#x?y%z", "https://github.com/owner/name/archive/v1%23x%3Fy%25z.tar.gz"},
  };
  for (const Case& c : cases) {
    auto url = tarballUrl(releaseOf(c.repo, c.tag));
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(url.ok()) << c.repo << ": " << url.error().message();
    EXPECT_EQ(*url, c.url) << c.repo;
  }
  // Compression changes nothing but the ending, from ".tar.gz" to ".tar.xz".
  auto xz = tarballUrl(releaseOf("https://codeberg.org/o/n", "v1", TarballCompression::xz));
  ASSERT_TRUE(xz.ok());
  EXPECT_EQ(*xz, "https://codeberg.org/o/n/archive/v1.tar.xz");
}

TEST(TarballUrl, OtherHostsAreUnsupported) {
  // The host must match exactly, so a lookalike prefix, a port or different case is enough to
  // miss. The empty URL also counts as unsupported and not as a parse error.
  const std::vector<std::string> repos = {
      "https://bitbucket.org/owner/name",
      "https://github.com:443/owner/name",  // a port is part of the host
      "https://gitlab.com:8443/group/project",
      "https://GitHub.com/owner/name",  // compared case-sensitively
      "https://github.com.example.net/owner/name",
      "https://github.com@example.net/owner/name",  // the host follows the last "@"
      "https:github.com/owner/name",                // no authority at all
      "github.com/owner/name",
      "",
  };
  for (const std::string& repo : repos) {
    auto url = tarballUrl(releaseOf(repo, "v1.0.0"));
    // The message may dereference url because gtest evaluates it only when the check fails, which
    // is when a URL exists.
    ASSERT_FALSE(url.ok()) << repo << " gave " << *url;
    EXPECT_TRUE(isError(url.error(), errUnsupportedHoster())) << repo << ": " << url.error().message();
    EXPECT_EQ(url.error().message(), "unsupported hoster");
  }
  // An upstream whose rr was never set must give the same error and not be dereferenced.
  upstream noRoot;
  noRoot.tag = "v1";
  auto url = tarballUrl(noRoot);
  ASSERT_FALSE(url.ok());
  EXPECT_TRUE(isError(url.error(), errUnsupportedHoster()));
}

TEST(TarballUrl, MalformedOrShortUrlsAreErrors) {
  struct Case {
    std::string repo;
    std::string message;
  };
  // Parsing comes before the host is looked up, so "git hub.com" reports its bad character and not
  // an unsupported host. "team.git" is incomplete because one segment is left where GitLab needs
  // two. Messages quote the URL with escapes: a backslash is doubled and a newline shows as \n.
  const std::vector<Case> cases = {
      {"https://salsa.debian.org/team.git", "incomplete repo URL: https://salsa.debian.org/team.git"},
      {"https://gitlab.com", "incomplete repo URL: https://gitlab.com"},
      {"https://github.com:x/owner/name", "parse URL: parse \"https://github.com:x/owner/name\": invalid port \":x\" after host"},
      {"https://git hub.com/owner", "parse URL: parse \"https://git hub.com/owner\": invalid character \" \" in host name"},
      {"https://example.net\\@github.com/owner/name",
       "parse URL: parse \"https://example.net\\\\@github.com/owner/name\": net/url: invalid userinfo"},
      {"https://gitlab.com/group/%zz", "parse URL: parse \"https://gitlab.com/group/%zz\": invalid URL escape \"%zz\""},
      {"https://github.com/owner/name\n",
       "parse URL: parse \"https://github.com/owner/name\\n\": net/url: invalid control character in URL"},
      {"://github.com/owner/name", "parse URL: parse \"://github.com/owner/name\": missing protocol scheme"},
  };
  for (const Case& c : cases) {
    auto url = tarballUrl(releaseOf(c.repo, "v1.0.0"));
    ASSERT_FALSE(url.ok()) << c.repo << " gave " << *url;
    EXPECT_EQ(url.error().message(), c.message);
    // Guards the distinction itself: a broken URL must not pass for a host that is merely unknown.
    EXPECT_FALSE(isError(url.error(), errUnsupportedHoster())) << c.repo;
  }
}

}  // namespace
}  // namespace quarnel
