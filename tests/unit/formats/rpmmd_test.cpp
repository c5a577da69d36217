/*
 * Checks which file paths and which primary record are accepted from an RPM repository's
 * repomd.xml. checkRepositoryPath judges a path by itself, and primaryRecord picks the primary
 * entry out of the records and then examines its location, base and checksum. The wording of a
 * path refusal comes back inside the record's error, so changing it in one place breaks
 * expectations in both tests.
 */
#include "formats/rpmmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(RepositoryPath, OnlyCleanRelativePathsInside) {
  for (const char* ok : {"repodata/primary.xml.gz", "repodata/0123abcd-primary.xml.zst", "a/b_c~d+e-f.xml", "x"}) {
    EXPECT_TRUE(checkRepositoryPath(ok).ok()) << ok;
  }
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> refused = {
      {"", "empty path"},
      {"/etc/passwd", "\"/etc/passwd\" is an absolute path"},
      {"../primary.xml.gz", "\"../primary.xml.gz\" is not a clean path inside the repository"},
      {"repodata/../../x", "\"repodata/../../x\" is not a clean path inside the repository"},
      {"repodata/./x", "\"repodata/./x\" is not a clean path inside the repository"},
      {"repodata//x", "\"repodata//x\" is not a clean path inside the repository"},
      {"repodata/", "\"repodata/\" is not a clean path inside the repository"},
      {"https://other.test/x", "\"https://other.test/x\" holds a character outside A-Z a-z 0-9 - . _ ~ + /"},
      {"//other.test/x", "\"//other.test/x\" is an absolute path"},
      {"repodata\\..\\x", "\"repodata\\\\..\\\\x\" holds a character outside A-Z a-z 0-9 - . _ ~ + /"},
      {"repodata/x?y", "\"repodata/x?y\" holds a character outside A-Z a-z 0-9 - . _ ~ + /"},
      {"repodata/%2e%2e/x", "\"repodata/%2e%2e/x\" holds a character outside A-Z a-z 0-9 - . _ ~ + /"},
      {"repodata/\n", "\"repodata/\\n\" holds a character outside A-Z a-z 0-9 - . _ ~ + /"},
  };
  for (const Case& c : refused) {
    Status s = checkRepositoryPath(c.path);
    ASSERT_FALSE(s.ok()) << c.path;
    // Backslashes and line breaks in the path appear escaped in the message.
    EXPECT_EQ(s->message(), c.error);
  }
}

TEST(RepomdPrimary, ChecksOfTheRecord) {
  const std::string sum(64, 'a');
  // The defaults describe an acceptable record, so each case below changes just the part it tests.
  // An empty checksum argument stands for the valid 64-character one and therefore cannot be used
  // to test an empty checksum.
  auto record = [&](std::string href, std::string type = "sha256", std::string checksum = "", bool base = false) {
    return RepomdRecord{.type = "primary",
                        .href = std::move(href),
                        .checksumType = std::move(type),
                        .checksum = checksum.empty() ? sum : checksum,
                        .hasBase = base};
  };
  RepomdRecord other{.type = "filelists", .href = "repodata/f.xml.gz", .checksumType = "sha256", .checksum = sum};

  // The filelists record comes first, so the choice must go by type and not by position.
  Result<RepomdRecord> found = primaryRecord({other, record("repodata/p.xml.gz")});
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(found->href, "repodata/p.xml.gz");

  struct Case {
    std::vector<RepomdRecord> records;
    std::string error;
  };
  // The sha1 case carries a digest of the proper 40 characters, so the type is its one fault.
  // "abc" does the reverse, with a supported type and a malformed digest.
  const std::vector<Case> cases = {
      {{other}, "repomd.xml: no primary metadata"},
      {{record("../p.xml.gz")},
       "repomd.xml: primary location: \"../p.xml.gz\" is not a clean path inside the repository"},
      {{record("repodata/p.xml.gz", "sha256", "", true)},
       "repomd.xml: the primary location names another base (xml:base)"},
      {{record("repodata/p.xml.gz", "sha1", std::string(40, 'a'))},
       "repomd.xml: primary checksum type \"sha1\" is not supported (only sha256)"},
      {{record("repodata/p.xml.gz", "sha256", "abc")}, "repomd.xml: primary checksum \"abc\" is not a sha256 digest"},
  };
  for (const Case& c : cases) {
    Result<RepomdRecord> r = primaryRecord(c.records);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

}  // namespace
}  // namespace quarnel
