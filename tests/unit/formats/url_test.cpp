// URLs from outside, split as Go's net/url splits them.
#include "formats/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(ParseUrl, PartsAsGoReadsThem) {
  struct Case {
    std::string raw, scheme, host, path;
  };
  const std::vector<Case> cases = {
      {"https://github.com/o/n", "https", "github.com", "/o/n"},
      {"HTTPS://user:pw@Host.example:8443/a%20b?q=1#frag", "https", "Host.example:8443", "/a b"},
      {"https://a@b@gitlab.com/group/sub/project", "https", "gitlab.com", "/group/sub/project"},
      {"https://[::1]:80/x", "https", "[::1]:80", "/x"},
      {"https://example.com", "https", "example.com", ""},
      {"mailto:someone", "mailto", "", ""},
      {"/just/a/path", "", "", "/just/a/path"},
      {"git+ssh://host/r", "git+ssh", "host", "/r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto parts = parseUrl(c.raw);
    // A failed parse ends the test here, before the parts of a result that has none are read.
    ASSERT_TRUE(parts.ok()) << parts.error().message();
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->path, c.path);
  }
}

// A percent escape can be well formed and still be refused: %41 is an error in the host, while %20
// in a path is decoded.
TEST(ParseUrl, MalformedUrlsAreErrorsNamingTheReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://exa mple.com/x", "parse \"https://exa mple.com/x\": invalid character \" \" in host name"},
      {"https://example.com:80x/", "parse \"https://example.com:80x/\": invalid port \":80x\" after host"},
      {"https://[::1/x", "parse \"https://[::1/x\": missing ']' in host"},
      {"://x", "parse \"://x\": missing protocol scheme"},
      {"1a:b/c", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
      {"https://example.com/%zz", "parse \"https://example.com/%zz\": invalid URL escape \"%zz\""},
      {"https://example.com/x#%", "parse \"https://example.com/x#%\": invalid URL escape \"%\""},
      {"https://ex\x01.com/", "parse \"https://ex\\x01.com/\": net/url: invalid control character in URL"},
      {"https://a b@host/x", "parse \"https://a b@host/x\": net/url: invalid userinfo"},
      {"https://h%41st/", "parse \"https://h%41st/\": invalid URL escape \"%41\""},
  };
  for (const auto& [raw, message] : cases) {
    auto parts = parseUrl(raw);
    ASSERT_FALSE(parts.ok()) << raw;
    // The whole message is compared, quoting included, so a control byte in the URL has to come
    // out as the visible text \x01.
    EXPECT_EQ(parts.error().message(), message);
  }
}

}  // namespace
}  // namespace quarnel
