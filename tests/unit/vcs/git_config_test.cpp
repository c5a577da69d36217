// Which https remotes git itself must list: those its configuration
// rewrites or sends its own way.
#include "vcs/git_config.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(GitConfig, ReadsTheNulSeparatedList) {
  // The explicit length is needed because a string_view built from the bare literal would end at
  // the first NUL. Only the first newline splits key from value, so "b\nc" stays whole, and a key
  // without a newline gets an empty value.
  EXPECT_EQ(parseGitConfigList(std::string_view("user.name\nQ Tester\0core.bare\0url.https://a/.insteadof\nb\nc\0", 58)),
            (std::vector<GitConfigEntry>{{"user.name", "Q Tester"}, {"core.bare", ""}, {"url.https://a/.insteadof", "b\nc"}}));
  EXPECT_EQ(parseGitConfigList(""), std::vector<GitConfigEntry>{});
}

TEST(GitConfig, WhatMakesGitTheOneToAsk) {
  const std::string url = "https://github.com/o/r";
  struct Case {
    std::vector<GitConfigEntry> config;
    std::string why;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"user.name", "x"}, {"credential.helper", "store"}, {"http.version", "HTTP/1.1"}}, ""},
      {{{"url.https://mirror.test/.insteadof", "https://github.com/"}},
       "the git configuration rewrites the URL (url.https://mirror.test/.insteadof)"},
      {{{"url.git@github.com:.pushinsteadof", "https://github.com/o/"}},
       "the git configuration rewrites the URL (url.git@github.com:.pushinsteadof)"},
      {{{"url.https://mirror.test/.insteadof", "https://gitlab.com/"}}, ""},
      {{{"http.proxy", "http://proxy:3128"}}, "the git configuration sets http.proxy"},
      {{{"http.https://github.com.proxy", "http://proxy:3128"}},
       "the git configuration sets http.https://github.com.proxy"},
      {{{"http.https://GitHub.com:443/o/.sslcainfo", "/ca.pem"}},
       "the git configuration sets http.https://GitHub.com:443/o/.sslcainfo"},
      {{{"http.https://*.com.extraheader", "X: y"}}, "the git configuration sets http.https://*.com.extraheader"},
      {{{"http.https://gitlab.com.proxy", "http://proxy:3128"}}, ""},
      {{{"http.http://github.com.proxy", "http://proxy:3128"}}, ""},
      {{{"http.sslverify", "false"}}, "the git configuration sets http.sslverify"},
  };
  for (const auto& c : cases) {
    // The first case has no entries, so the key is read only when there is one.
    EXPECT_EQ(gitOwnsUrl(c.config, url), c.why) << (c.config.empty() ? "" : c.config[0].key);
  }
}

}  // namespace
}  // namespace quarnel
