// update -override end to end: a bundled module raised at the packaged
// revision, the spec's owned lines and the vendor archive (go.mod and
// go.sum at its top), built offline by Debian's rpmbuild; a later plain
// update that keeps and then drops the override; the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testnet.h"
#include "tidewater_fixture.h"
#include "vendor_fixture.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Takes out every carriage return, so the whole-text comparisons of standard output hold whether
// or not the program prints them.
std::string withoutReturns(std::string out) {
  std::erase(out, '\r');
  return out;
}

// `text` with `from` (which must be there once) replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // A miss does not stop the test: it is recorded as a failure and the text comes back unchanged.
  // A text found twice is recorded too, and its first place replaced. When nothing is found, at +
  // 1 wraps round to 0, so the second search covers the whole text, finds nothing either and adds
  // no false report of a second place.
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "twice: " << from;
  if (at == std::string::npos) return text;
  return text.replace(at, from.size(), to);
}

// The line break in the search text ties the match to the start of a line. With it the key is 1 +
// 8 + 8 = 17 characters, the 17 added below, so a change to the spacing needs both. Gives an empty
// string when there is no such line.
std::string versionOf(const std::string& spec) {
  size_t at = spec.find("\nVersion:        ");
  if (at == std::string::npos) return "";
  at += 17;
  return spec.substr(at, spec.find('\n', at) - at);
}

testnet::RunResult run(const std::vector<std::string>& argv, const std::string& cwd = "") {
  testnet::RunOptions o;
  o.cwd = cwd;
  return testnet::runProgram(argv, o);
}

testnet::RunResult quarnel(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const std::string& cwd) {
  testnet::RunOptions o;
  o.env = env;
  o.cwd = cwd;
  return testnet::runQuarnel(args, o);
}

// The packager's edits after the first pack: a patch and a changelog entry.
std::string packagerEdits(std::string spec) {
  // The source line is matched with its macros unexpanded, so the same edits fit the spec of any
  // version; LaterUpdateKeepsThenDropsTheOverride puts them on a fresh pack too. The patch file
  // itself is never written, so this line has to go before rpmbuild runs.
  spec = replaced(spec, "Source1:        %{name}_%{version}.vendor.tar.xz\n",
                  "Source1:        %{name}_%{version}.vendor.tar.xz\nPatch0:         0001-Greet-louder.patch\n");
  return replaced(spec, "%changelog\n", "%changelog\n* Mon Jan 05 2026 Pat Packager <pat@example.org>\n- Vendored\n\n");
}

// The override of greet v1.3.0 as the spec shows it: the new block above
// the licences, the raised modules' licence and Provides lines.
std::string withGreetOverride(std::string spec) {
  spec = replaced(spec, "# Bundled licences:\n",
                  "# Bundled overrides:\n# example.test/greet v1.3.0 (upstream requires v1.2.0)\n"
                  "# Bundled licences:\n");
  spec = replaced(spec, "# example.test/greet v1.2.0: MIT (LICENSE)\n", "# example.test/greet v1.3.0: MIT (LICENSE)\n");
  spec = replaced(spec, "# example.test/nolicense v1.0.0: TODO", "# example.test/nolicense v1.1.0: TODO");
  spec = replaced(spec, "bundled(golang(example.test/greet)) = 1.2.0\n", "bundled(golang(example.test/greet)) = 1.3.0\n");
  return replaced(spec, "bundled(golang(example.test/nolicense)) = 1.0.0\n",
                  "bundled(golang(example.test/nolicense)) = 1.1.0\n");
}

struct Packed {
  std::string cwd;
  std::string version;
  std::string spec;  // after the packager's edits
};

// Serves the modules and publishes the program before packing, since pack fetches them. greet
// v1.3.0 is on offer by then, yet the package bundles v1.2.0, the version upstream requires. The
// caller keeps repo to add later commits. EXPECT is used because gtest's ASSERT macros return
// without a value and so fit only void functions.
Packed packAndEdit(testnet::FixtureRepo& repo, const std::vector<std::string>& env) {
  vendorfix::serveDependencies();
  vendorfix::serveNewerGreet();
  vendorfix::publishProgram(repo);
  Packed p;
  testnet::RunResult pack = quarnel({"pack", "-vendor", "github.com/owner/tool"}, env, "");
  EXPECT_EQ(pack.exitStatus, 0) << pack.err;
  p.cwd = pack.cwd;
  p.spec = packagerEdits(pack.readFile("tool/tool.spec"));
  p.version = versionOf(p.spec);
  testnet::writeFile(p.cwd + "/tool/tool.spec", p.spec);
  return p;
}

std::string tarList(const std::string& archive) {
  testnet::RunResult r = run({"tar", "-tJf", archive});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out;
}

std::string tarMember(const std::string& archive, const std::string& member) {
  testnet::RunResult r = run({"tar", "-xOJf", archive, member});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out;
}

std::vector<std::string> builtRpms(const std::string& top) {
  std::vector<std::string> rpms;
  for (const auto& f : testnet::listTree(top + "/RPMS")) {
    if (f.ends_with(".rpm")) rpms.push_back(top + "/RPMS/" + f);
  }
  return rpms;
}

TEST(Override, RaisedModuleBuildsOfflineWithDebiansRpm) {
  REQUIRE_TESTNET();
  for (const char* tool : {"rpmbuild", "cpio", "unshare"}) {
    // command is built into the shell, so it has to go through sh -c. A missing tool skips the
    // test before anything is served or packed.
    if (run({"sh", "-c", std::string("command -v ") + tool}).exitStatus != 0) GTEST_SKIP() << tool << " is not installed";
  }
  const std::vector<std::string> env = vendorfix::runEnv();
  testnet::FixtureRepo repo;
  Packed p = packAndEdit(repo, env);
  const std::string orig = p.cwd + "/tool_" + p.version + ".orig.tar.xz";
  const std::string vendorArchive = p.cwd + "/tool_" + p.version + ".vendor.tar.xz";
  const std::string origBefore = testnet::readFile(orig);
  // A second package tree, for the same run once more.
  const std::string twin = testnet::makeTempDir();
  // Copied before the update, so both trees start from the same spec and archives; a copy made
  // later would already hold the override.
  fs::copy(p.cwd, twin, fs::copy_options::recursive);

  testnet::RunResult r = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, p.cwd);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(testnet::readFile(p.cwd + "/tool/tool.spec"), withGreetOverride(p.spec));
  const std::string spec = p.cwd + "/tool/tool.spec";
  // nolicense is listed among the changed versions but not among the overrides, where only the
  // module named in -override stands. The Patches point appears because the packager's spec has a
  // Patch0 line; ReleaseStaysAtItsTag checks that it stays away without one.
  EXPECT_EQ(withoutReturns(r.out),
            "\nUpdated tool at version " + p.version + " with overrides\n"
            "    Spec file: " + spec + "\n"
            "    Tarball: " + orig + ", left as it was\n"
            "    Vendor archive: " + vendorArchive + "\n"
            "    Bundled versions changed: example.test/greet v1.2.0 \u2192 v1.3.0, "
            "example.test/nolicense v1.0.0 \u2192 v1.1.0\n"
            "    Overrides: example.test/greet v1.3.0 (upstream requires v1.2.0)\n"
            "\nNot rewritten, for you to decide:\n"
            "    Description: unchanged upstream\n"
            "\nStill to do:\n"
            "    Changelog: an entry that names the overrides\n"
            "    Build: quarnel build " + spec.substr(0, spec.rfind('/')) + " (go build -mod=vendor checks the raised go.mod)\n"
            "    Patches: the spec's patches are applied after the vendor archive is unpacked: a patch to go.mod "
            "or go.sum now meets the overridden files\n\n");
  EXPECT_TRUE(contains(r.err, "Overriding example.test/greet v1.2.0 with v1.3.0\n")) << r.err;
  EXPECT_EQ(testnet::readFile(orig), origBefore) << "the orig tarball was rewritten";
  EXPECT_EQ(r.files(), (Files{"tool/", "tool/tool.spec", "tool_" + p.version + ".orig.tar.xz",
                              "tool_" + p.version + ".vendor.tar.xz"}));
  EXPECT_EQ(testnet::listTree(r.tmpDir), Files{});

  // go.mod and go.sum at the archive's top, as go get left them, after
  // vendor/modules.txt, the first member.
  const std::string listing = tarList(vendorArchive);
  EXPECT_TRUE(listing.starts_with("vendor/modules.txt\ngo.mod\ngo.sum\nvendor/")) << listing;
  const std::string goMod = tarMember(vendorArchive, "go.mod");
  EXPECT_TRUE(contains(goMod, "\texample.test/greet v1.3.0\n")) << goMod;
  EXPECT_TRUE(contains(goMod, "\texample.test/nolicense v1.1.0\n")) << goMod;
  EXPECT_TRUE(contains(tarMember(vendorArchive, "go.sum"), "example.test/greet v1.3.0 h1:"));
  EXPECT_TRUE(contains(tarMember(vendorArchive, "vendor/modules.txt"), "# example.test/greet v1.3.0\n"));

  // The same inputs once more, in the other tree: the same bytes.
  testnet::RunResult again = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, twin);
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  // Archives are compared with == inside EXPECT_TRUE, so a mismatch prints the message and not two
  // binary files.
  EXPECT_TRUE(testnet::readFile(twin + "/tool_" + p.version + ".vendor.tar.xz") == testnet::readFile(vendorArchive))
      << "the two vendor archives differ";

  // Built with no network; the patch is the packager's, left out here, and
  // upstream's own test expects the old greeting.
  std::string built = testnet::readFile(spec);
  // rpmbuild would stop at the missing patch file. The spec is rewritten in place, so this has to
  // stay below the comparison of the updated spec.
  built = replaced(built, "Patch0:         0001-Greet-louder.patch\n", "");
  testnet::writeFile(spec, built);
  const std::string top = testnet::makeTempDir();
  fs::create_directories(top + "/SOURCES");
  // rpmbuild looks in SOURCES for the plain file name of each source. The orig tarball goes in
  // under a .tar.gz name although it is packed with xz; rpm tells the compression from the file's
  // first bytes, not from its name.
  fs::copy_file(orig, top + "/SOURCES/tool-" + p.version + ".tar.gz");
  fs::copy_file(vendorArchive, top + "/SOURCES/tool_" + p.version + ".vendor.tar.xz");
  // unshare -n gives the build a network namespace with no way out, so a module missing from the
  // vendor archive fails the build. --nodeps is needed because a Debian host has no RPM database
  // to meet the build requirements. Debian's rpm does not define %autorelease and %autochangelog,
  // hence the two definitions; the 1 given to autorelease is the -1 in the Provides below.
  testnet::RunResult bb = run({"unshare", "-n", "rpmbuild", "-bb", "--nodeps", "--without", "check", "-D", "_topdir " + top, "-D",
                               "autorelease 1", "-D", "autochangelog %{nil}", spec});
  ASSERT_EQ(bb.exitStatus, 0) << bb.out << bb.err;
  std::vector<std::string> rpms = builtRpms(top);
  ASSERT_EQ(rpms.size(), 1u) << bb.err;
  testnet::RunResult provides = run({"rpm", "-qp", "--provides", rpms[0]});
  // A dash cannot stand in an RPM version, so v1.0.0-rc.1 becomes 1.0.0~rc.1 and the
  // pseudo-version v0.0.0-20210101120000-abcdef123456 becomes 0.0.0~20210101120000.abcdef123456.
  // The last line ties the test to an x86-64 host.
  EXPECT_EQ(provides.out,
            "bundled(golang(example.test/Caps)) = 1.0.0~rc.1\n"
            "bundled(golang(example.test/greet)) = 1.3.0\n"
            "bundled(golang(example.test/local)) = 0.0.0\n"
            "bundled(golang(example.test/nolicense)) = 1.1.0\n"
            "bundled(golang(example.test/pseudo)) = 0.0.0~20210101120000.abcdef123456\n"
            "bundled(golang(example.test/yaml)) = 1.3.0\n"
            "tool = " + p.version + "-1\n"
            "tool(x86-64) = " + p.version + "-1\n");
  const std::string root = testnet::makeTempDir();
  // After sh -c the script's first argument is $0, so the path need not be pasted into the script.
  // cpio unpacks into its current directory, which is why root is the cwd of this run.
  testnet::RunResult unpacked = run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", rpms[0]}, root);
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;
  // Running the program shows that greet v1.3.0 was really compiled in, which the spec and the
  // Provides lines alone cannot.
  EXPECT_EQ(run({root + "/usr/bin/tool"}).out, vendorfix::kProgramOutputGreet13);
}

}  // namespace

namespace {

// A package directory written by pack without -vendor.
void writeUnbundledPackage(const std::string& cwd) {
  fs::create_directories(cwd + "/lib");
  testnet::writeFile(cwd + "/lib/lib.spec",
                     "%define go_import_path  github.com/owner/lib\n\nName:           lib\nVersion:        1.0.0\n");
}

TEST(Override, RefusalsChangeNothing) {
  REQUIRE_TESTNET();
  const std::vector<std::string> env = vendorfix::runEnv();
  testnet::FixtureRepo repo;
  Packed p = packAndEdit(repo, env);
  writeUnbundledPackage(p.cwd);
  const std::string specBefore = testnet::readFile(p.cwd + "/tool/tool.spec");
  const std::string archive = p.cwd + "/tool_" + p.version + ".vendor.tar.xz";
  const std::string archiveBefore = testnet::readFile(archive);
  // A later commit whose new test imports a module go.mod does not require.
  testnet::serveGoModule("example.test/extra", "v1.0.0", {{"extra.go", "package extra\n"}});
  // The import is added while go.mod stays as it was. This comes after packAndEdit, so the package
  // stands at the earlier revision, and only the case with -git_revision names this commit.
  repo.write("extra_test.go", "package main\n\nimport (\n\t\"testing\"\n\n\t_ \"example.test/extra\"\n)\n\n"
                              "func TestExtra(t *testing.T) {}\n");
  const std::string unrequired = repo.commit("A test of an unrequired module", 1700000000 + 86400);
  repo.publish("github.com", "/owner/tool");
  const Files before = testnet::listTree(p.cwd);

  struct Case {
    std::vector<std::string> overrides;  // the -override values
    std::string dir;   // with an option before it: "-option=value dir"
    int status;
    std::string line;  // the last line of standard error
    bool network;      // false: refused before anything is fetched
    std::string logged{};  // logged above the last line
  };
  // Versions are ordered as Go orders them: v1.2.0 is not newer than itself, rc.0 is below rc.1,
  // and the pseudo-version dated 20201231 is below that of 20210101. One module that is not
  // bundled refuses the whole run, as with greet and absent. Status 2 is for values that cannot be
  // read as module and version, such as latest, or that name a module twice. The cases that may
  // fetch fail on what go.mod or go get says.
  const std::vector<Case> cases = {
      {{"example.test/greet@v1.3.0"}, "lib", 1,
       "Cannot override: lib does not bundle its dependencies; update the package of example.test/greet instead", false},
      {{"example.test/onlyreq@v1.2.0"}, "tool/", 1, "Cannot override: tool does not bundle example.test/onlyreq", false},
      {{"example.test/greet@v1.3.0", "example.test/absent@v1.0.0"}, "tool", 1,
       "Cannot override: tool does not bundle example.test/absent", false},
      {{"example.test/greet@v1.2.0"}, "tool", 1,
       "Cannot override example.test/greet: v1.2.0 is not newer than the bundled v1.2.0", false},
      {{"example.test/Caps@v1.0.0-rc.0"}, "tool", 1,
       "Cannot override example.test/Caps: v1.0.0-rc.0 is not newer than the bundled v1.0.0-rc.1", false},
      {{"example.test/pseudo@v0.0.0-20201231000000-000000000000"}, "tool", 1,
       "Cannot override example.test/pseudo: v0.0.0-20201231000000-000000000000 is not newer than the bundled "
       "v0.0.0-20210101120000-abcdef123456",
       false},
      {{"example.test/local@v0.1.0"}, "tool", 1,
       "Cannot override example.test/local: go.mod replaces it with ./third_party/local", true},
      {{"example.test/greet@v1.9.0"}, "tool", 1, "Could not override example.test/greet: go: example.test/greet@v1.9.0: reading "
       "https://proxy.example.test/example.test/greet/@v/v1.9.0.info: 404 Not Found",
       true, "go get example.test/greet@v1.9.0: exit status 1\n"},
      {{"example.test/greet@v1.3.0"}, "-git_revision=" + unrequired + " tool", 1,
       "Could not override example.test/greet: go get -t ./... changes example.test/extra v1.0.0, which the "
       "packages import without a requirement in go.mod",
       true},
      {{"example.test/greet"}, "tool", 2,
       "invalid value \"example.test/greet\" for flag -override: want <module>@<version>", false},
      {{"example.test/greet@latest"}, "tool", 2,
       "invalid value \"example.test/greet@latest\" for flag -override: want <module>@<version>", false},
      {{"-x@v1.3.0"}, "tool", 2, "invalid value \"-x@v1.3.0\" for flag -override: want <module>@<version>", false},
      {{"example.test/greet@v1.3.0", "example.test/greet@v1.4.0"}, "tool", 2,
       "invalid value \"example.test/greet@v1.4.0\" for flag -override: names example.test/greet twice", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.overrides));
    const size_t requestsBefore = testnet::requests().size();
    std::vector<std::string> args = {"update"};
    for (const auto& o : c.overrides) args.insert(args.end(), {"-override", o});
    // "-option=value dir": an option before the directory.
    if (size_t blank = c.dir.find(' '); blank != std::string::npos) args.push_back(c.dir.substr(0, blank));
    // Without a blank, find gives npos and npos + 1 is 0, so the whole string is the directory.
    // With one, the option has been pushed above and only tool is left for here.
    args.push_back(c.dir.substr(c.dir.find(' ') + 1));
    testnet::RunResult r = quarnel(args, env, p.cwd);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    std::string err = r.err;
    if (c.status == 2) {
      // The option error's line, then the usage text.
      EXPECT_TRUE(err.starts_with("Executing 'update' command...\n" + c.line + "\nUsage: ")) << err;
    } else {
      // The search starts at size - 2 to step over the final line break. With two lines of one
      // letter each, 4 characters in all, it finds the break at 1, so the last line starts at 2.
      std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
      EXPECT_EQ(last, c.line + "\n") << err;
      // An empty logged is found in any text, so cases that leave it out pass this check.
      EXPECT_TRUE(contains(err.substr(0, err.size() - last.size()), c.logged)) << err;
    }
    EXPECT_EQ(withoutReturns(r.out), "");
    if (!c.network) {
      EXPECT_EQ(testnet::requests().size(), requestsBefore) << "fetched before refusing";
    }
    EXPECT_EQ(testnet::listTree(p.cwd), before);
    EXPECT_EQ(testnet::readFile(p.cwd + "/tool/tool.spec"), specBefore);
    EXPECT_TRUE(testnet::readFile(archive) == archiveBefore) << "the vendor archive changed";
    EXPECT_EQ(testnet::listTree(r.tmpDir), Files{});
  }
}

}  // namespace

namespace {

// The Version line and the commit_id line below it.
std::string versionLines(const std::string& spec) {
  // Needs a snapshot spec, one with a commit_id line below Version. at is the line break before
  // Version, so the piece starts at + 1, and its length end - at takes in the break after
  // commit_id.
  size_t at = spec.find("\nVersion:        ");
  size_t end = spec.find('\n', spec.find("%define commit_id ", at));
  return spec.substr(at + 1, end - at);
}

// The summary of a plain update of the tool from `from` to `to`, with the
// overrides line given.
std::string plainSummary(const std::string& cwd, const std::string& from, const std::string& to,
                         const std::string& bundledLines) {
  const std::string spec = cwd + "/tool/tool.spec";
  return "\nUpdated tool from " + from + " to " + to + "\n"
         "    Spec file: " + spec + "\n"
         "    Tarball: " + cwd + "/tool_" + to + ".orig.tar.xz\n"
         "    Old tarball, left alone: " + cwd + "/tool_" + from + ".orig.tar.xz\n"
         "    Vendor archive: " + cwd + "/tool_" + to + ".vendor.tar.xz\n"
         "    Old vendor archive, left alone: " + cwd + "/tool_" + from + ".vendor.tar.xz\n" +
         bundledLines +
         "\nNot rewritten, for you to decide:\n"
         "    Description: unchanged upstream\n"
         "\nStill to do:\n"
         "    Changelog: an entry that names the overrides\n"
         "    Build: quarnel build " + spec.substr(0, spec.rfind('/')) + " (go build -mod=vendor checks the raised go.mod)\n"
         "    Patches: the spec's patches are applied after the vendor archive is unpacked: a patch to go.mod "
         "or go.sum now meets the overridden files\n\n";
}

// Upstream moves on twice: first with greet still at v1.2.0 (the override
// stays), then requiring greet v1.4.0 (the override goes, and the spec and
// archive are what pack -vendor makes of that revision).
TEST(Override, LaterUpdateKeepsThenDropsTheOverride) {
  REQUIRE_TESTNET();
  const std::vector<std::string> env = vendorfix::runEnv();
  testnet::FixtureRepo repo;
  Packed p = packAndEdit(repo, env);
  testnet::RunResult overridden = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, p.cwd);
  ASSERT_EQ(overridden.exitStatus, 0) << overridden.err;
  const std::string specFile = p.cwd + "/tool/tool.spec";
  const std::string withOverride = testnet::readFile(specFile);

  // go.mod is left alone, so the override is still above what upstream requires, v1.3.0 against
  // v1.2.0. The new text is a second paragraph, and the summary must still call the description
  // unchanged.
  repo.write("README.md", "# tool\n\nA tool that greets.\n\nNow with a second paragraph.\n");
  repo.commit("Another paragraph", 1700000000 + 86400);
  repo.publish("github.com", "/owner/tool");
  testnet::RunResult kept = quarnel({"update", "tool"}, env, p.cwd);
  ASSERT_EQ(kept.exitStatus, 0) << kept.err;
  const std::string keptSpec = testnet::readFile(specFile);
  const std::string keptVersion = versionOf(keptSpec);
  // Only Version and commit_id may move. Swapping those lines in the older spec and comparing the
  // whole shows that the override block, the licences and the Provides lines stay.
  EXPECT_EQ(keptSpec, replaced(withOverride, versionLines(withOverride), versionLines(keptSpec)));
  EXPECT_EQ(withoutReturns(kept.out),
            plainSummary(p.cwd, p.version, keptVersion,
                         "    Overrides kept: example.test/greet v1.3.0 (upstream requires v1.2.0)\n"));
  const std::string keptArchive = p.cwd + "/tool_" + keptVersion + ".vendor.tar.xz";
  EXPECT_TRUE(tarList(keptArchive).starts_with("vendor/modules.txt\ngo.mod\ngo.sum\nvendor/")) << tarList(keptArchive);
  EXPECT_TRUE(contains(tarMember(keptArchive, "vendor/modules.txt"), "# example.test/greet v1.3.0\n"));

  const std::string cache = testnet::makeTempDir();
  // go get edits go.mod and go.sum in the repository's working tree, so the new requirement comes
  // with matching sums, and the next commit carries both.
  testnet::runGo(repo.dir(), {"get", "example.test/greet@v1.4.0"}, cache);
  repo.commit("greet v1.4.0", 1700000000 + 2 * 86400);
  repo.publish("github.com", "/owner/tool");
  testnet::RunResult dropped = quarnel({"update", "tool"}, env, p.cwd);
  ASSERT_EQ(dropped.exitStatus, 0) << dropped.err;
  const std::string droppedSpec = testnet::readFile(specFile);
  const std::string droppedVersion = versionOf(droppedSpec);
  // The change is counted from the overridden v1.3.0, the version bundled until then, not from the
  // v1.2.0 upstream required before.
  EXPECT_EQ(withoutReturns(dropped.out),
            plainSummary(p.cwd, keptVersion, droppedVersion,
                         "    Bundled versions changed: example.test/greet v1.3.0 \u2192 v1.4.0\n"
                         "    Overrides dropped: example.test/greet v1.3.0 (upstream now requires v1.4.0)\n"));
  EXPECT_TRUE(contains(dropped.err, "INFO: Dropping the override of example.test/greet v1.3.0: upstream requires v1.4.0\n"))
      << dropped.err;

  // What pack -vendor makes of that revision, with the packager's edits.
  testnet::RunResult fresh = quarnel({"pack", "-vendor", "github.com/owner/tool"}, env, "");
  ASSERT_EQ(fresh.exitStatus, 0) << fresh.err;
  // The packager's edits are put on the fresh spec too, so equality means that the override block
  // is gone while the patch line and changelog entry have come through both updates.
  EXPECT_EQ(droppedSpec, packagerEdits(fresh.readFile("tool/tool.spec")));
  const std::string name = "tool_" + droppedVersion + ".vendor.tar.xz";
  EXPECT_TRUE(testnet::readFile(p.cwd + "/" + name) == fresh.readFile(name)) << "not the archive pack -vendor makes";
}

}  // namespace

namespace {

// A release: the override is made at the packaged tag, not at the newer
// release upstream has since made, and the hoster's archive stays as it was.
TEST(Override, ReleaseStaysAtItsTag) {
  REQUIRE_TESTNET();
  const std::vector<std::string> env = vendorfix::runEnv();
  vendorfix::serveDependencies();
  vendorfix::serveNewerGreet();
  testnet::FixtureRepo repo;
  // packAndEdit does not fit here, as the tag must exist before pack runs for the package to be a
  // release. publishProgram has published once already, so the repository is published again with
  // the tag.
  vendorfix::publishProgram(repo);
  repo.tag("v1.0.0");
  repo.publish("github.com", "/owner/tool");
  tidewater::serveArchive(repo, "github.com", "/owner/tool/archive/v1.0.0.tar.gz", "v1.0.0", "tool-1.0.0");
  testnet::RunResult pack = quarnel({"pack", "-vendor", "github.com/owner/tool"}, env, "");
  ASSERT_EQ(pack.exitStatus, 0) << pack.err;
  const std::string spec = pack.readFile("tool/tool.spec");
  ASSERT_EQ(versionOf(spec), "1.0.0");

  // v1.1.0 requires greet v1.4.0, above the override. A run that moved to the newest release could
  // not report greet v1.3.0 with upstream requiring v1.2.0, which the checks below ask for.
  testnet::runGo(repo.dir(), {"get", "example.test/greet@v1.4.0"}, testnet::makeTempDir());
  repo.commit("greet v1.4.0", 1700000000 + 86400);
  repo.tag("v1.1.0");
  repo.publish("github.com", "/owner/tool");
  tidewater::serveArchive(repo, "github.com", "/owner/tool/archive/v1.0.0.tar.gz", "v1.0.0", "tool-1.0.0");

  testnet::RunResult r = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, pack.cwd);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The packager's edits are left out in this test, so the spec is the one pack wrote and has no
  // Patch0 line.
  EXPECT_EQ(testnet::readFile(pack.cwd + "/tool/tool.spec"), withGreetOverride(spec));
  const std::string out = withoutReturns(r.out);
  EXPECT_TRUE(out.starts_with("\nUpdated tool at version 1.0.0 with overrides\n")) << out;
  EXPECT_TRUE(contains(out, "    Tarball: " + pack.cwd + "/tool_1.0.0.orig.tar.gz, left as it was\n")) << out;
  EXPECT_TRUE(contains(out, "    Overrides: example.test/greet v1.3.0 (upstream requires v1.2.0)\n")) << out;
  EXPECT_FALSE(contains(out, "Patches:")) << "the spec has no patches:\n" << out;
}

}  // namespace
