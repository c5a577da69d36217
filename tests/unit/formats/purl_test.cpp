/*
 * Checks the package URLs built for Go modules and RPM packages. Each table row calls golangPurl
 * or rpmPurl while the table is being built, and one loop then compares the strings.
 */
#include "formats/purl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(Purl, GoModulesAndSourcePackages) {
  struct Case {
    std::string got, want;
  };
  // Encoding works on bytes: the two UTF-8 bytes C3 A9 become %C3%A9, in capital hex digits. "~"
  // stays as it is, while "+" and "^" are encoded. The RPM namespace is lowercased, unlike a
  // module path. An empty version drops the "@", and an empty qualifier list drops the "?".
  const std::vector<Case> cases = {
      {golangPurl("example.test/greet", "v1.2.0"), "pkg:golang/example.test/greet@v1.2.0"},
      // Case is kept: module paths differ by it.
      {golangPurl("github.com/BurntSushi/toml", "v1.3.2"), "pkg:golang/github.com/BurntSushi/toml@v1.3.2"},
      {golangPurl("example.test/old", "v2.6.1+incompatible"), "pkg:golang/example.test/old@v2.6.1%2Bincompatible"},
      {golangPurl("example.test/pseudo", "v0.0.0-20210101120000-abcdef123456"),
       "pkg:golang/example.test/pseudo@v0.0.0-20210101120000-abcdef123456"},
      {golangPurl("example.test/local", ""), "pkg:golang/example.test/local"},
      // Each element on its own: "/" separates, anything else outside the
      // unreserved set is encoded.
      {golangPurl("ex ample.test/a@b/c?d#e%", "v1"), "pkg:golang/ex%20ample.test/a%40b/c%3Fd%23e%25@v1"},
      {golangPurl("example.test/\xc3\xa9\x01", "v1"), "pkg:golang/example.test/%C3%A9%01@v1"},
      {rpmPurl("fennacre", "tool", "0.git20231114.98d303c", {{"arch", "src"}}),
       "pkg:rpm/fennacre/tool@0.git20231114.98d303c?arch=src"},
      {rpmPurl("Fennacre", "golang-x+y", "1.0~rc1^git2", {{"arch", "src"}, {"epoch", "1"}}),
       "pkg:rpm/fennacre/golang-x%2By@1.0~rc1%5Egit2?arch=src&epoch=1"},
      {rpmPurl("fennacre", "x", "", {}), "pkg:rpm/fennacre/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace quarnel
