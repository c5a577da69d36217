/*
 * Reads provides lists from temporary files into a ProvidesIndex and checks what is kept and how
 * bad input is refused. addProvidesSource takes one source at a time and returns a Status: on
 * success the source is added to index.sources, on failure the index must stay as it was. The
 * tests compare the whole index as text through dump, and look up single import paths with
 * findProvides.
 */
#include "distribution/provides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace quarnel {
namespace {

// The index as lines "<key>: <import path> <version> <package> <package version>".
std::string dump(const ProvidesIndex& index) {
  std::string out;
  for (const auto& [key, provides] : index.byImportPath) {
    for (const GoProvide& p : provides) {
      // The brackets show an empty field as [], so a version that was left out is visible in the
      // comparison.
      out += key + ": " + p.importPath + " [" + p.version + "] [" + p.package + "] [" + p.packageVersion + "]\n";
    }
  }
  return out;
}

// The forms `dnf repoquery --provides` and `rpm -q --provides` print, and
// what a packager adds by hand: only go(...) provides are taken.
TEST(ProvidesList, GoProvidesOfEachForm) {
  test::TempDir dir("quarnel-provides");
  std::string list = dir.path + "/provides.txt";
  // The version loses its epoch and release: 2:1.3.2-4.fc41 becomes 1.3.2. A provide with no
  // version, or with >= in place of =, keeps its path and gets an empty version. The repeated
  // github.com/a/b line adds no second entry, and the path with an escape character is left out
  // without an error. The last line has no newline and must still be read.
  test::writeFile(list,
                  "# provides of the distribution\n"
                  "go(github.com/a/b) = 1.2.3\n"
                  "go(github.com/a/b/sub) = 1.2.3-1.fc41\n"
                  "go(github.com/BurntSushi/toml) = 2:1.3.2-4.fc41\n"
                  "go(golang.org/x/text)\n"
                  "  go(gopkg.in/yaml.v3) = 3.0.1  \r\n"
                  "go(github.com/c/d) >= 1.0\n"
                  "golang(github.com/a/b) = 1.2.3\n"
                  "golang-github-a-b-devel = 1.2.3-1.fc41\n"
                  "\n"
                  "go(github.com/a/b) = 1.2.3\n"
                  "go(github.com/esc/\x1b[2J) = 1\n"
                  "go(github.com/last) = 0.1.0");
  ProvidesIndex index;
  Status s = addProvidesSource(index, list);
  ASSERT_TRUE(s.ok()) << s->message();
  // The list doesn't say which package a provide belongs to, so the last two fields stay empty.
  // The key is in lower case, while importPath keeps the spelling of the list.
  EXPECT_EQ(dump(index),
            "github.com/a/b: github.com/a/b [1.2.3] [] []\n"
            "github.com/a/b/sub: github.com/a/b/sub [1.2.3] [] []\n"
            "github.com/burntsushi/toml: github.com/BurntSushi/toml [1.3.2] [] []\n"
            "github.com/c/d: github.com/c/d [] [] []\n"
            "github.com/last: github.com/last [0.1.0] [] []\n"
            "golang.org/x/text: golang.org/x/text [] [] []\n"
            "gopkg.in/yaml.v3: gopkg.in/yaml.v3 [3.0.1] [] []\n");
  EXPECT_EQ(index.sources, std::vector<std::string>{list});

  // Both spellings must reach the same entry, hence the comparison of pointers. github.com/a is a
  // mere prefix of a listed path and finds nothing.
  const std::vector<GoProvide>* toml = findProvides(index, "github.com/burntsushi/toml");
  ASSERT_NE(toml, nullptr);
  EXPECT_EQ(toml->front().importPath, "github.com/BurntSushi/toml");
  EXPECT_EQ(findProvides(index, "github.com/BurntSushi/toml"), toml);
  EXPECT_EQ(findProvides(index, "github.com/a"), nullptr);
}

TEST(ProvidesList, ErrorsNameSourceAndLineAndLeaveIndexAlone) {
  test::TempDir dir("quarnel-provides");
  std::string good = dir.path + "/good.txt";
  test::writeFile(good, "go(github.com/a/b) = 1.2.3\n");
  ProvidesIndex index;
  // Fills the index first, so the checks at the end can tell an untouched index from one that was
  // emptied or added to.
  ASSERT_TRUE(addProvidesSource(index, good).ok());

  struct Case {
    std::string content;
    std::string error;
  };
  // The first and third cases begin with a valid line, so a reader that stored entries as it went
  // would leave github.com/x/y behind. The 70000 characters of the third case exceed the line
  // limit of 65536 bytes.
  const std::vector<Case> cases = {
      {"go(github.com/x/y) = 1\ngo(github.com/broken = 1\n", "line 2: no closing parenthesis"},
      {"go(github.com/x/y) = 1 2\n", "line 1: expected \"go(<import path>) = <version>\""},
      {"go(github.com/x/y) = 1\n" + std::string(70000, 'x') + "\n", "line 2 longer than 65536 bytes"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<repomd/>\n",
       "an XML file, not a provides list: give the directory that holds repodata/"},
  };
  for (const Case& c : cases) {
    std::string path = dir.path + "/bad.txt";
    test::writeFile(path, c.content);
    Status s = addProvidesSource(index, path);
    ASSERT_FALSE(s.ok()) << c.error;
    EXPECT_EQ(s->message(), "read provides " + path + ": " + c.error);
  }
  Status missing = addProvidesSource(index, dir.path + "/none.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing->message(), "read provides " + dir.path + "/none.txt: stat " + dir.path +
                                    "/none.txt: no such file or directory");
  // The directory exists but holds no repodata/repomd.xml, so it fails with another message than
  // the missing file above.
  Status notRepo = addProvidesSource(index, dir.path);
  ASSERT_FALSE(notRepo.ok());
  EXPECT_EQ(notRepo->message(), "read provides " + dir.path + ": no repodata/repomd.xml: not an rpm-md repository");
  Status plainHttp = addProvidesSource(index, "http://example.test/repo");
  ASSERT_FALSE(plainHttp.ok());
  EXPECT_EQ(plainHttp->message(), "read provides http://example.test/repo: only https repository URLs are read");

  // Covers the failures above together: neither entries nor source names of a refused source may
  // remain.
  EXPECT_EQ(dump(index), "github.com/a/b: github.com/a/b [1.2.3] [] []\n");
  EXPECT_EQ(index.sources, std::vector<std::string>{good});
}

}  // namespace
}  // namespace quarnel
