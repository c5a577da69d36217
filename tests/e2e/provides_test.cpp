// The provides index over real rpm-md repositories (built by rpmbuild and
// createrepo_c in the test) and plain provides lists, local and through the
// test network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "distribution/provides.h"
#include "rpmrepo_fixture.h"
#include "testnet.h"

namespace {

namespace fs = std::filesystem;
using quarnel::addProvidesSource;
using quarnel::ProvidesIndex;
using quarnel::Status;
using rpmrepo::RpmFixturePackage;

// Builds rpm-md repositories from one shared set of packages, hands them to addProvidesSource as a
// directory, an https URL or a plain list, and compares a text dump of the index, or the error
// message, with an exact expectation. The repositories come from makeRpmRepo, which returns the
// same directory again for the same arguments, so a test that damages one works on a copy. testnet
// plays the web servers and records the requests, which shows what was fetched and in which order.
// Tests that look for leftover files point TMPDIR at a fresh directory first.
const std::vector<RpmFixturePackage>& fixturePackages() {
  // Built on the first call and shared by the tests after that. Two packages provide
  // github.com/a/b, so one key gets two entries. The golang(...) and tidy-helper provides are
  // there to be ignored: neither has a line in kFixtureIndex.
  static const std::vector<RpmFixturePackage> packages = {
      {.name = "golang-github-a-b-devel",
       .version = "1.2.3",
       .epoch = "2",
       .provides = {"go(github.com/a/b) = 1.2.3", "go(github.com/a/b/sub) = 1.2.3", "golang(github.com/a/b) = 1.2.3"}},
      {.name = "golang-github-a-b-1-devel", .version = "1.0.0", .release = "2.fc41",
       .provides = {"go(github.com/a/b) = 1.0.0"}},
      {.name = "golang-x-text-devel",
       .version = "0.14.0",
       .release = "3.fc41",
       .provides = {"go(golang.org/x/text)", "go(golang.org/x/text/unicode/norm) = 0.14.0-3"}},
      {.name = "golang-github-burntsushi-toml-devel", .version = "1.3.2",
       .provides = {"go(github.com/BurntSushi/toml) = 1.3.2"}},
      {.name = "tidy-tool", .version = "2.0", .provides = {"tidy-helper = 2.0"}},
  };
  return packages;
}

// What dump must give for the packages above. Keys are lower case while the import path keeps its
// spelling (BurntSushi). A provide without a version gives [], and "0.14.0-3" loses its release
// and becomes 0.14.0. The epoch 2 does not show in the package version, and a package without a
// release gets 1.fc41.
const std::string kFixtureIndex =
    "github.com/a/b: github.com/a/b [1.0.0] [golang-github-a-b-1-devel] [1.0.0-2.fc41]\n"
    "github.com/a/b: github.com/a/b [1.2.3] [golang-github-a-b-devel] [1.2.3-1.fc41]\n"
    "github.com/a/b/sub: github.com/a/b/sub [1.2.3] [golang-github-a-b-devel] [1.2.3-1.fc41]\n"
    "github.com/burntsushi/toml: github.com/BurntSushi/toml [1.3.2] [golang-github-burntsushi-toml-devel] "
    "[1.3.2-1.fc41]\n"
    "golang.org/x/text: golang.org/x/text [] [golang-x-text-devel] [0.14.0-3.fc41]\n"
    "golang.org/x/text/unicode/norm: golang.org/x/text/unicode/norm [0.14.0] [golang-x-text-devel] "
    "[0.14.0-3.fc41]\n";

// The index as lines "<key>: <import path> [<version>] [<package>] [<package
// version>]", by key, the lines of one key sorted.
std::string dump(const ProvidesIndex& index, bool withPackages = true) {
  std::string out;
  // Keys come out in the container's own order, so comparing with kFixtureIndex relies on that
  // order being sorted.
  for (const auto& [key, provides] : index.byImportPath) {
    std::vector<std::string> lines;
    for (const auto& p : provides) {
      std::string line = key + ": " + p.importPath + " [" + p.version + "]";
      // Left out when comparing with a plain list, which names no packages.
      if (withPackages) line += " [" + p.package + "] [" + p.packageVersion + "]";
      lines.push_back(line + "\n");
    }
    // The order in which packages were read must not matter. For github.com/a/b this puts [1.0.0]
    // before [1.2.3], whichever was added first.
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) out += line;
  }
  return out;
}

// The error of adding `source` to a fresh index, "" on success.
std::string addError(const std::string& source, ProvidesIndex* into = nullptr) {
  ProvidesIndex scratch;
  // Passing `into` lets a test add several sources to one index and then check what a refused one
  // left behind.
  Status s = addProvidesSource(into ? *into : scratch, source);
  return !s.ok() ? s->message() : "";
}

// TMPDIR set to a fresh directory while it lives.
struct ScopedTmpDir {
  // Made by the member initializer, so it exists before the constructor body changes TMPDIR.
  std::string dir = testnet::makeTempDir();
  // Empty means TMPDIR was not set at all, which is different from being set to an empty string.
  std::optional<std::string> old;
  ScopedTmpDir() {
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the setenv below.
    if (const char* v = std::getenv("TMPDIR")) old = v;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  // Also runs when a failed ASSERT returns early from the test, so the changed TMPDIR does not
  // leak into the next one. The variable belongs to the whole process, so nested instances must
  // end in reverse order.
  ~ScopedTmpDir() {
    if (old) {
      setenv("TMPDIR", old->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // Lists what is still in the directory. Fixture helpers called while TMPDIR points here count
  // too, so they must not leave anything in it either.
  std::vector<std::string> left() const { return testnet::listTree(dir); }
};

// Host and path joined without the scheme, in the order recorded. Callers compare the whole list,
// so an extra or repeated request fails the test as well as a missing one.
std::vector<std::string> requestedPaths() {
  std::vector<std::string> paths;
  for (const auto& r : testnet::requests()) paths.push_back(r.host + r.path);
  return paths;
}

// A copy of the uncompressed fixture repository with its primary file
// edited and the repomd.xml record following the edit.
std::string withEditedPrimary(const std::function<std::string(std::string)>& edit) {
  // Copied because makeRpmRepo hands the same directory to other tests. "none" keeps the primary
  // file as plain XML, which a text edit can change without unpacking.
  std::string dir = rpmrepo::copyRpmRepo(rpmrepo::makeRpmRepo(fixturePackages(), "none"));
  rpmrepo::PrimaryRecord record = rpmrepo::readPrimaryRecord(dir);
  std::string path = dir + "/" + record.href;
  testnet::writeFile(path, edit(testnet::readFile(path)));
  // Taken after the edited file is written. With the old checksum the reader would stop at
  // "checksum mismatch" and never reach the edited XML.
  record.checksum = rpmrepo::sha256File(path);
  record.size = std::to_string(fs::file_size(path));
  rpmrepo::writePrimaryRecord(dir, record);
  return dir;
}

// Text replaced once; fails the test when it is not there.
std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  // Does not end the test: it is marked as failed and the text is returned unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  // std::string::replace throws out_of_range for npos, so a missing text must not get there. Only
  // the first occurrence is replaced.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Every compression gives a repository whose primary record names an
// existing file of that kind with the recorded checksum.
TEST(RpmRepoFixture, EachCompression) {
  REQUIRE_TESTNET();
  struct Case {
    std::string compression;
    std::string suffix;
  };
  for (const Case& c : std::vector<Case>{{"gz", ".xml.gz"}, {"xz", ".xml.xz"}, {"zst", ".xml.zst"}, {"none", ".xml"}}) {
    SCOPED_TRACE(c.compression);
    std::string dir = rpmrepo::makeRpmRepo(fixturePackages(), c.compression);
    ASSERT_FALSE(dir.empty());
    // A second call with the same arguments must give the same directory. This sharing is why
    // other tests edit only copies.
    EXPECT_EQ(rpmrepo::makeRpmRepo(fixturePackages(), c.compression), dir);
    rpmrepo::PrimaryRecord record = rpmrepo::readPrimaryRecord(dir);
    EXPECT_TRUE(record.href.ends_with("-primary" + c.suffix)) << record.href;
    EXPECT_EQ(rpmrepo::sha256File(dir + "/" + record.href), record.checksum);
    EXPECT_EQ(std::to_string(fs::file_size(dir + "/" + record.href)), record.size);
    // The file name carries the default release 1.fc41 but not the epoch 2 of this package.
    EXPECT_TRUE(fs::exists(dir + "/golang-github-a-b-devel-1.2.3-1.fc41.noarch.rpm"));
  }
}

// Each compression, as a local directory and as an https URL: the same
// go(...) provides with their packages; over https exactly repomd.xml and
// the primary file are fetched, and no temporary file stays behind.
TEST(Provides, RepositoryOfEachCompressionLocalAndHttps) {
  REQUIRE_TESTNET();
  ScopedTmpDir tmp;
  // The braces hold const char pointers; making each a std::string is what allows joining it to
  // the literals with + below.
  for (const std::string compression : {"gz", "xz", "zst", "none"}) {
    SCOPED_TRACE(compression);
    std::string dir = rpmrepo::makeRpmRepo(fixturePackages(), compression);
    ASSERT_FALSE(dir.empty());
    ProvidesIndex local;
    ASSERT_EQ(addError(dir, &local), "");
    EXPECT_EQ(dump(local), kFixtureIndex);
    EXPECT_EQ(local.sources, std::vector<std::string>{dir});

    // Forgets the requests of the previous turn, so that requestedPaths below holds only those of
    // this compression.
    testnet::reset();
    rpmrepo::serveRpmRepo(dir, "example.test", "/fennacre/41/" + compression + "/os");
    // Ends in a slash while the served path does not; the expected requests have a single slash
    // before repodata. Other tests pass the URL without one.
    std::string url = "https://example.test/fennacre/41/" + compression + "/os/";
    ProvidesIndex remote;
    ASSERT_EQ(addError(url, &remote), "");
    EXPECT_EQ(dump(remote), kFixtureIndex);
    // repomd.xml has to come first, since it names the primary file. The list is exact, so
    // fetching other metadata or an rpm would fail here.
    EXPECT_EQ(requestedPaths(),
              (std::vector<std::string>{"example.test/fennacre/41/" + compression + "/os/repodata/repomd.xml",
                                        "example.test/fennacre/41/" + compression + "/os/" +
                                            rpmrepo::readPrimaryRecord(dir).href}));
    EXPECT_EQ(tmp.left(), std::vector<std::string>{});
  }
}

// The provides list `rpm -q --provides` prints for the same packages (the
// form dnf repoquery prints too) gives the same import paths and versions;
// both sources together keep what each says.
TEST(Provides, ListFromRpmQueryAgreesWithRepository) {
  REQUIRE_TESTNET();
  std::string dir = rpmrepo::makeRpmRepo(fixturePackages(), "gz");
  std::vector<std::string> argv = {"rpm", "-qp", "--provides"};
  // The order of a directory_iterator is unspecified, which does no harm because dump sorts. The
  // repodata directory is passed over for lack of the .rpm extension.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".rpm") argv.push_back(entry.path().string());
  }
  testnet::RunResult query = testnet::runProgram(argv);
  ASSERT_EQ(query.exitStatus, 0) << query.err;
  std::string list = testnet::makeTempDir() + "/provides.txt";
  testnet::writeFile(list, query.out);

  ProvidesIndex fromList;
  ASSERT_EQ(addError(list, &fromList), "");
  ProvidesIndex fromRepo;
  ASSERT_EQ(addError(dir, &fromRepo), "");
  EXPECT_EQ(dump(fromList, false), dump(fromRepo, false));

  // Added to an index that already holds the same provides. Equal versions from two sources are
  // not merged: github.com/a/b goes from two entries to four.
  ASSERT_EQ(addError(list, &fromRepo), "");
  EXPECT_EQ(fromRepo.sources, (std::vector<std::string>{dir, list}));
  // Two packages, and the list's two versions without a package.
  EXPECT_EQ(fromRepo.byImportPath.at("github.com/a/b").size(), 4u);
}

// A primary file that is not what repomd.xml says is refused, even when
// the damage would also break the decoder; the index stays as it was.
TEST(Provides, ChecksumMismatch) {
  REQUIRE_TESTNET();
  ScopedTmpDir tmp;
  std::string original = rpmrepo::makeRpmRepo(fixturePackages(), "gz");
  rpmrepo::PrimaryRecord record = rpmrepo::readPrimaryRecord(original);
  // As long as a real SHA-256 in hex, so it is refused for its value and not for its form.
  const std::string wrong(64, 'e');

  std::string misrecorded = rpmrepo::copyRpmRepo(original);
  rpmrepo::writePrimaryRecord(misrecorded, {record.href, wrong, record.size});
  std::string damaged = rpmrepo::copyRpmRepo(original);
  std::string primary = testnet::readFile(damaged + "/" + record.href);
  // Flips one bit in the middle of the gzip data. The length stays the same, so the recorded size
  // still fits and only the checksum tells the difference.
  primary[primary.size() / 2] ^= 0x20;
  testnet::writeFile(damaged + "/" + record.href, primary);
  std::string damagedSum = rpmrepo::sha256File(damaged + "/" + record.href);

  ProvidesIndex index;
  // Filled from the intact repository first, so the checks at the end can show that three refused
  // sources changed neither the entries nor the list of sources.
  ASSERT_EQ(addError(original, &index), "");
  EXPECT_EQ(addError(misrecorded, &index), "read provides " + misrecorded + ": " + record.href +
                                               ": checksum mismatch: sha256 " + record.checksum +
                                               ", repomd.xml says " + wrong);
  EXPECT_EQ(addError(damaged, &index), "read provides " + damaged + ": " + record.href +
                                           ": checksum mismatch: sha256 " + damagedSum + ", repomd.xml says " +
                                           record.checksum);
  testnet::serve("example.test", "/damaged/repodata/repomd.xml",
                 {.bodyFile = damaged + "/repodata/repomd.xml"});
  testnet::serve("example.test", "/damaged/" + record.href, {.bodyFile = damaged + "/" + record.href});
  EXPECT_EQ(addError("https://example.test/damaged", &index),
            "read provides https://example.test/damaged: " + record.href + ": checksum mismatch: sha256 " +
                damagedSum + ", repomd.xml says " + record.checksum);
  EXPECT_EQ(dump(index), kFixtureIndex);
  EXPECT_EQ(index.sources, std::vector<std::string>{original});
  EXPECT_EQ(tmp.left(), std::vector<std::string>{});
}

// A primary location outside the repository is refused before anything is
// opened or fetched, locally and over https.
TEST(Provides, HostileLocation) {
  REQUIRE_TESTNET();
  std::string original = rpmrepo::makeRpmRepo(fixturePackages(), "gz");
  rpmrepo::PrimaryRecord record = rpmrepo::readPrimaryRecord(original);
  std::string outside = testnet::makeTempDir();
  // A readable file with the right content. If a hostile location were followed, the checksum
  // would match and the add would succeed, so only the check of the path can give the expected
  // error.
  fs::copy_file(original + "/" + record.href, outside + "/primary.xml.gz");
  struct Case {
    std::string href;
    std::string reason;
  };
  // "repodata/../../x" starts inside the repository and climbs out of it. The https location fails
  // on its colon, which is not in the accepted set, and "//other.test" counts as absolute because
  // of its leading slash.
  const std::vector<Case> cases = {
      {"../" + fs::path(outside).filename().string() + "/primary.xml.gz", "is not a clean path inside the repository"},
      {outside + "/primary.xml.gz", "is an absolute path"},
      {"repodata/../../x/primary.xml.gz", "is not a clean path inside the repository"},
      {"https://other.test/primary.xml.gz", "holds a character outside A-Z a-z 0-9 - . _ ~ + /"},
      {"//other.test/primary.xml.gz", "is an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    std::string dir = rpmrepo::copyRpmRepo(original);
    rpmrepo::writePrimaryRecord(dir, {c.href, record.checksum, record.size});
    std::string expected = ": repomd.xml: primary location: \"" + c.href + "\" " + c.reason;
    EXPECT_EQ(addError(dir), "read provides " + dir + expected);

    testnet::reset();
    testnet::serve("example.test", "/hostile/repodata/repomd.xml", {.bodyFile = dir + "/repodata/repomd.xml"});
    // The other host really serves the file, so its absence from the requests shows a refusal and
    // not a failed fetch.
    testnet::serve("other.test", "/primary.xml.gz", {.bodyFile = original + "/" + record.href});
    EXPECT_EQ(addError("https://example.test/hostile"), "read provides https://example.test/hostile" + expected);
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"example.test/hostile/repodata/repomd.xml"});
  }

  std::string based = rpmrepo::copyRpmRepo(original);
  std::string repomd = testnet::readFile(based + "/repodata/repomd.xml");
  // Searching for the href as well picks the location of the primary file and not that of another
  // record. The href itself stays valid, so only xml:base can be the reason for the error.
  testnet::writeFile(based + "/repodata/repomd.xml",
                     replaceOnce(repomd, "<location href=\"" + record.href,
                                 "<location xml:base=\"https://other.test/\" href=\"" + record.href));
  EXPECT_EQ(addError(based),
            "read provides " + based + ": repomd.xml: the primary location names another base (xml:base)");
}

// Metadata built to exhaust the reader: entities, endless markup, endless
// text, a document of another kind. Each is refused with its reason.
TEST(Provides, HostileMetadata) {
  REQUIRE_TESTNET();
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  struct Case {
    std::string name;
    std::function<std::string(std::string)> edit;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"entities",
       [&](std::string xml) {
         // Each entity from b to j holds ten references to the one before it. With a at 10
         // characters, b expands to 100 and j to 10,000,000,000.
         std::string laughs = "<!DOCTYPE metadata [<!ENTITY a \"aaaaaaaaaa\">";
         for (char c = 'b'; c <= 'j'; ++c) {
           std::string refs;
           // c - 1 is an int, so it is cast back to char to be joined as a letter.
           for (int i = 0; i < 10; ++i) refs += std::string("&") + char(c - 1) + ";";
           laughs += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
         }
         laughs += "]>\n";
         // A document type declaration may only stand after the XML declaration and before the
         // root element, hence the insertion at this point.
         xml = replaceOnce(xml, declaration, declaration + laughs);
         return replaceOnce(xml, "<name>tidy-tool</name>", "<name>&j;</name>");
       },
       "document type declarations are not accepted"},
      {"long attribute",
       [](std::string xml) {
         // 2 << 20 is 2,097,152 bytes inside a single tag, twice the limit of 1,048,576.
         return replaceOnce(xml, "name=\"go(github.com/a/b/sub)\"",
                            "name=\"go(github.com/a/b/" + std::string(2 << 20, 's') + ")\"");
       },
       "markup longer than 1048576 bytes"},
      {"long name",
       [](std::string xml) {
         return replaceOnce(xml, "<name>tidy-tool</name>", "<name>" + std::string(100000, 't') + "</name>");
       },
       "text of <name> longer than 65536 bytes"},
      {"other document",
       [&](std::string) { return declaration + "<repomd xmlns=\"http://linux.duke.edu/metadata/repo\"/>\n"; },
       "not primary metadata (root element <repomd>)"},
      {"broken",
       [](std::string xml) { return xml.substr(0, xml.find("</package>") + 3); },
       "line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = withEditedPrimary(c.edit);
    std::string href = rpmrepo::readPrimaryRecord(dir).href;
    std::string prefix = "read provides " + dir + ": " + href + ": ";
    std::string error = addError(dir);
    // Only the start is compared, since the "broken" case fixes no more than "line " and leaves
    // the position and the parser's wording open. The message is cut to 400 characters to keep the
    // output readable.
    EXPECT_TRUE(error.starts_with(prefix + c.reason)) << error.substr(0, 400);
  }

  // Long texts are not long markup: a package description of 3 MiB is read.
  std::string longText = withEditedPrimary([](std::string xml) {
    // 3 << 20 is 3,145,728 bytes, above both the markup limit and the limit for the text of
    // <name>, yet it must pass. The full index is expected, so nothing around the long text may be
    // lost.
    return replaceOnce(xml, "<description>Fixture package.</description>",
                       "<description>" + std::string(3 << 20, 'd') + "</description>");
  });
  ProvidesIndex index;
  EXPECT_EQ(addError(longText, &index), "");
  EXPECT_EQ(dump(index), kFixtureIndex);

  // The same rule for repomd.xml. It is read before the primary file, so that one can stay
  // compressed and its record needs no update.
  std::string dir = rpmrepo::copyRpmRepo(rpmrepo::makeRpmRepo(fixturePackages(), "gz"));
  std::string repomd = testnet::readFile(dir + "/repodata/repomd.xml");
  testnet::writeFile(dir + "/repodata/repomd.xml",
                     replaceOnce(repomd, declaration, declaration + "<!DOCTYPE repomd SYSTEM \"https://other.test/x.dtd\">\n"));
  EXPECT_EQ(addError(dir), "read provides " + dir + ": repomd.xml: document type declarations are not accepted");
}

// What the server answers instead of a repository.
TEST(Provides, RemoteRepositoryFailures) {
  REQUIRE_TESTNET();
  ScopedTmpDir tmp;
  std::string dir = rpmrepo::makeRpmRepo(fixturePackages(), "zst");
  std::string href = rpmrepo::readPrimaryRecord(dir).href;

  // Nothing is served under this path, and the test network answers 404.
  EXPECT_EQ(addError("https://example.test/missing"),
            "read provides https://example.test/missing: repodata/repomd.xml: response: 404 Not Found");

  // Only repomd.xml is served, so the run gets as far as the primary file and the error must name
  // that one.
  testnet::serve("example.test", "/noprimary/repodata/repomd.xml", {.bodyFile = dir + "/repodata/repomd.xml"});
  EXPECT_EQ(addError("https://example.test/noprimary"),
            "read provides https://example.test/noprimary: " + href + ": response: 404 Not Found");

  // 5 << 20 is 5,242,880 bytes against a limit of 4,194,304. The body is only blanks, but the size
  // is reported before any complaint about the XML.
  testnet::serve("example.test", "/huge/repodata/repomd.xml", {.body = std::string(5 << 20, ' ')});
  EXPECT_EQ(addError("https://example.test/huge"),
            "read provides https://example.test/huge: Get \"https://example.test/huge/repodata/repomd.xml\": "
            "response body exceeds 4194304 bytes");

  testnet::serve("example.test", "/page/repodata/repomd.xml",
                 {.body = "<html><body>Not here</body></html>", .contentType = "text/html"});
  EXPECT_EQ(addError("https://example.test/page"),
            "read provides https://example.test/page: repomd.xml: not a repomd.xml document (root element <html>)");

  // A file path appended to such a URL would land in the query instead of the path.
  EXPECT_EQ(addError("https://example.test/repo?mirror=1"),
            "read provides https://example.test/repo?mirror=1: a repository URL has no query or fragment");

  // A mirror redirect is followed for each file, within the client's rules.
  testnet::serve("example.test", "/moved/repodata/repomd.xml",
                 testnet::redirectTo("https://mirror.test/f41/repodata/repomd.xml", 301));
  testnet::serve("example.test", "/moved/" + href, testnet::redirectTo("https://mirror.test/f41/" + href));
  // The files themselves are served only here, so a complete index proves that both redirects were
  // followed.
  rpmrepo::serveRpmRepo(dir, "mirror.test", "/f41");
  ProvidesIndex moved;
  EXPECT_EQ(addError("https://example.test/moved", &moved), "");
  EXPECT_EQ(dump(moved), kFixtureIndex);
  // Covers the failed adds above as well as the successful one.
  EXPECT_EQ(tmp.left(), std::vector<std::string>{});
}

}  // namespace
