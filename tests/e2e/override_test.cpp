// update -override end to end: a bundled module raised at the packaged
// revision, the spec's owned lines and the vendor archive (go.mod and
// go.sum at its top), built offline by Debian's rpmbuild; a later plain
// update that keeps and then drops the override; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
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

std::string withoutReturns(std::string out) {
  std::erase(out, '\r');
  return out;
}

// `text` with `from` (which must be there once) replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "twice: " << from;
  if (at == std::string::npos) return text;
  return text.replace(at, from.size(), to);
}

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
  fs::copy(p.cwd, twin, fs::copy_options::recursive);

  testnet::RunResult r = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, p.cwd);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(testnet::readFile(p.cwd + "/tool/tool.spec"), withGreetOverride(p.spec));
  const std::string spec = p.cwd + "/tool/tool.spec";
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
  EXPECT_TRUE(testnet::readFile(twin + "/tool_" + p.version + ".vendor.tar.xz") == testnet::readFile(vendorArchive))
      << "the two vendor archives differ";

  // Built with no network; the patch is the packager's, left out here, and
  // upstream's own test expects the old greeting.
  std::string built = testnet::readFile(spec);
  built = replaced(built, "Patch0:         0001-Greet-louder.patch\n", "");
  testnet::writeFile(spec, built);
  const std::string top = testnet::makeTempDir();
  fs::create_directories(top + "/SOURCES");
  fs::copy_file(orig, top + "/SOURCES/tool-" + p.version + ".tar.gz");
  fs::copy_file(vendorArchive, top + "/SOURCES/tool_" + p.version + ".vendor.tar.xz");
  testnet::RunResult bb = run({"unshare", "-n", "rpmbuild", "-bb", "--nodeps", "--without", "check", "-D", "_topdir " + top, "-D",
                               "autorelease 1", "-D", "autochangelog %{nil}", spec});
  ASSERT_EQ(bb.exitStatus, 0) << bb.out << bb.err;
  std::vector<std::string> rpms = builtRpms(top);
  ASSERT_EQ(rpms.size(), 1u) << bb.err;
  testnet::RunResult provides = run({"rpm", "-qp", "--provides", rpms[0]});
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
  testnet::RunResult unpacked = run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", rpms[0]}, root);
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;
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
    args.push_back(c.dir.substr(c.dir.find(' ') + 1));
    testnet::RunResult r = quarnel(args, env, p.cwd);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    std::string err = r.err;
    if (c.status == 2) {
      // The option error's line, then the usage text.
      EXPECT_TRUE(err.starts_with("Executing 'update' command...\n" + c.line + "\nUsage: ")) << err;
    } else {
      std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
      EXPECT_EQ(last, c.line + "\n") << err;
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

  repo.write("README.md", "# tool\n\nA tool that greets.\n\nNow with a second paragraph.\n");
  repo.commit("Another paragraph", 1700000000 + 86400);
  repo.publish("github.com", "/owner/tool");
  testnet::RunResult kept = quarnel({"update", "tool"}, env, p.cwd);
  ASSERT_EQ(kept.exitStatus, 0) << kept.err;
  const std::string keptSpec = testnet::readFile(specFile);
  const std::string keptVersion = versionOf(keptSpec);
  EXPECT_EQ(keptSpec, replaced(withOverride, versionLines(withOverride), versionLines(keptSpec)));
  EXPECT_EQ(withoutReturns(kept.out),
            plainSummary(p.cwd, p.version, keptVersion,
                         "    Overrides kept: example.test/greet v1.3.0 (upstream requires v1.2.0)\n"));
  const std::string keptArchive = p.cwd + "/tool_" + keptVersion + ".vendor.tar.xz";
  EXPECT_TRUE(tarList(keptArchive).starts_with("vendor/modules.txt\ngo.mod\ngo.sum\nvendor/")) << tarList(keptArchive);
  EXPECT_TRUE(contains(tarMember(keptArchive, "vendor/modules.txt"), "# example.test/greet v1.3.0\n"));

  const std::string cache = testnet::makeTempDir();
  testnet::runGo(repo.dir(), {"get", "example.test/greet@v1.4.0"}, cache);
  repo.commit("greet v1.4.0", 1700000000 + 2 * 86400);
  repo.publish("github.com", "/owner/tool");
  testnet::RunResult dropped = quarnel({"update", "tool"}, env, p.cwd);
  ASSERT_EQ(dropped.exitStatus, 0) << dropped.err;
  const std::string droppedSpec = testnet::readFile(specFile);
  const std::string droppedVersion = versionOf(droppedSpec);
  EXPECT_EQ(withoutReturns(dropped.out),
            plainSummary(p.cwd, keptVersion, droppedVersion,
                         "    Bundled versions changed: example.test/greet v1.3.0 \u2192 v1.4.0\n"
                         "    Overrides dropped: example.test/greet v1.3.0 (upstream now requires v1.4.0)\n"));
  EXPECT_TRUE(contains(dropped.err, "INFO: Dropping the override of example.test/greet v1.3.0: upstream requires v1.4.0\n"))
      << dropped.err;

  // What pack -vendor makes of that revision, with the packager's edits.
  testnet::RunResult fresh = quarnel({"pack", "-vendor", "github.com/owner/tool"}, env, "");
  ASSERT_EQ(fresh.exitStatus, 0) << fresh.err;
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
  vendorfix::publishProgram(repo);
  repo.tag("v1.0.0");
  repo.publish("github.com", "/owner/tool");
  tidewater::serveArchive(repo, "github.com", "/owner/tool/archive/v1.0.0.tar.gz", "v1.0.0", "tool-1.0.0");
  testnet::RunResult pack = quarnel({"pack", "-vendor", "github.com/owner/tool"}, env, "");
  ASSERT_EQ(pack.exitStatus, 0) << pack.err;
  const std::string spec = pack.readFile("tool/tool.spec");
  ASSERT_EQ(versionOf(spec), "1.0.0");

  testnet::runGo(repo.dir(), {"get", "example.test/greet@v1.4.0"}, testnet::makeTempDir());
  repo.commit("greet v1.4.0", 1700000000 + 86400);
  repo.tag("v1.1.0");
  repo.publish("github.com", "/owner/tool");
  tidewater::serveArchive(repo, "github.com", "/owner/tool/archive/v1.0.0.tar.gz", "v1.0.0", "tool-1.0.0");

  testnet::RunResult r = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, pack.cwd);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(testnet::readFile(pack.cwd + "/tool/tool.spec"), withGreetOverride(spec));
  const std::string out = withoutReturns(r.out);
  EXPECT_TRUE(out.starts_with("\nUpdated tool at version 1.0.0 with overrides\n")) << out;
  EXPECT_TRUE(contains(out, "    Tarball: " + pack.cwd + "/tool_1.0.0.orig.tar.gz, left as it was\n")) << out;
  EXPECT_TRUE(contains(out, "    Overrides: example.test/greet v1.3.0 (upstream requires v1.2.0)\n")) << out;
  EXPECT_FALSE(contains(out, "Patches:")) << "the spec has no patches:\n" << out;
}

}  // namespace

namespace {

// Builds the package of `cwd` offline with Debian's rpmbuild (the
// packager's patch left out) and returns what `rpm -qp --provides` says of
// it, or "" when rpmbuild is not there.
std::string builtProvides(const std::string& cwd, const std::string& version) {
  for (const char* tool : {"rpmbuild", "unshare"}) {
    if (run({"sh", "-c", std::string("command -v ") + tool}).exitStatus != 0) return "";
  }
  const std::string spec = testnet::makeTempDir() + "/tool.spec";
  std::string text = testnet::readFile(cwd + "/tool/tool.spec");
  if (size_t at = text.find("Patch0:"); at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  testnet::writeFile(spec, text);
  const std::string top = testnet::makeTempDir();
  fs::create_directories(top + "/SOURCES");
  fs::copy_file(cwd + "/tool_" + version + ".orig.tar.xz", top + "/SOURCES/tool-" + version + ".tar.gz");
  fs::copy_file(cwd + "/tool_" + version + ".vendor.tar.xz", top + "/SOURCES/tool_" + version + ".vendor.tar.xz");
  testnet::RunResult bb = run({"unshare", "-n", "rpmbuild", "-bb", "--nodeps", "--without", "check", "-D",
                               "_topdir " + top, "-D", "autorelease 1", "-D", "autochangelog %{nil}", spec});
  EXPECT_EQ(bb.exitStatus, 0) << bb.out << bb.err;
  std::vector<std::string> rpms = builtRpms(top);
  if (rpms.size() != 1) return "no package built";
  return run({"rpm", "-qp", "--provides", rpms[0]}).out;
}

// The Provides the spec declares, as rpm lists them for the built package.
std::string declaredProvides(const std::string& specText, const std::string& version) {
  std::string out;
  std::istringstream in(specText);
  for (std::string l; std::getline(in, l);) {
    if (l.starts_with("Provides:       bundled(")) out += l.substr(16) + "\n";
  }
  return out + "tool = " + version + "-1\ntool(x86-64) = " + version + "-1\n";
}

// The packager's hand edits inside the owned blocks after an override,
// each taken through a later plain update to a newer revision: the
// override is kept, or the run is refused before anything is fetched with
// the line that stopped it; never lost.
TEST(Override, HandEditsInTheBlocksKeepTheOverrideOrRefuse) {
  REQUIRE_TESTNET();
  const std::vector<std::string> env = vendorfix::runEnv();
  testnet::FixtureRepo repo;
  Packed p = packAndEdit(repo, env);
  testnet::RunResult overridden = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, p.cwd);
  ASSERT_EQ(overridden.exitStatus, 0) << overridden.err;
  const std::string specFile = p.cwd + "/tool/tool.spec";
  const std::string withOverride = testnet::readFile(specFile);
  repo.write("README.md", "# tool\n\nA tool that greets.\n\nNow with a second paragraph.\n");
  repo.commit("Another paragraph", 1700000000 + 86400);
  repo.publish("github.com", "/owner/tool");
  const std::string line = "# example.test/greet v1.3.0 (upstream requires v1.2.0)\n";
  const int lineNumber = [&] {
    const std::string before = withOverride.substr(0, withOverride.find(line));
    return static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
  }();

  struct Case {
    std::string name;
    std::string from, to;  // the edit of the block
    std::string refusal;   // the last line of standard error, "" when the update goes on
  };
  const std::string notLine = "\" is not a line of the \"# Bundled overrides:\" block; write it as \"# <module> "
                              "<version> (upstream requires <version>)\" or move it out of the block";
  const std::vector<Case> cases = {
      {"a blank at the end of the line", line, "# example.test/greet v1.3.0 (upstream requires v1.2.0) \n", ""},
      {"a blank at the end of the header", "# Bundled overrides:\n", "# Bundled overrides:\t\n", ""},
      {"a note between the header and the line", "# Bundled overrides:\n",
       "# Bundled overrides:\n# keep: fixes GO-2024-0001\n",
       "Cannot update \"tool\": tool/tool.spec:" + std::to_string(lineNumber) +
           ": \"# keep: fixes GO-2024-0001" + notLine},
      {"the words in parentheses reworded", line, "# example.test/greet v1.3.0 (upstream wants v1.2.0)\n",
       "Cannot update \"tool\": tool/tool.spec:" + std::to_string(lineNumber) +
           ": \"# example.test/greet v1.3.0 (upstream wants v1.2.0)" + notLine},
      {"an empty line between the header and the line", "# Bundled overrides:\n", "# Bundled overrides:\n\n",
       "Cannot update \"tool\": tool/tool.spec:" + std::to_string(lineNumber) + ": \"" + notLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string twin = testnet::makeTempDir();
    fs::copy(p.cwd, twin, fs::copy_options::recursive);
    const std::string edited = replaced(withOverride, c.from, c.to);
    testnet::writeFile(twin + "/tool/tool.spec", edited);
    const Files before = testnet::listTree(twin);
    const size_t requestsBefore = testnet::requests().size();
    testnet::RunResult r = quarnel({"update", "tool"}, env, twin);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.exitStatus, 1) << r.err;
      EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), c.refusal + "\n") << r.err;
      EXPECT_EQ(testnet::requests().size(), requestsBefore) << "fetched before refusing";
      EXPECT_EQ(testnet::listTree(twin), before);
      EXPECT_EQ(testnet::readFile(twin + "/tool/tool.spec"), edited);
      continue;
    }
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(contains(withoutReturns(r.out),
                         "    Overrides kept: example.test/greet v1.3.0 (upstream requires v1.2.0)\n"))
        << r.out;
    const std::string after = testnet::readFile(twin + "/tool/tool.spec");
    EXPECT_TRUE(contains(after, "# Bundled overrides:\n" + line + "# Bundled licences:\n")) << after;
    EXPECT_TRUE(contains(after, "bundled(golang(example.test/greet)) = 1.3.0\n")) << after;
    const std::string version = versionOf(after);
    EXPECT_TRUE(contains(tarMember(twin + "/tool_" + version + ".vendor.tar.xz", "vendor/modules.txt"),
                         "# example.test/greet v1.3.0\n"));
    if (std::string built = builtProvides(twin, version); !built.empty()) {
      EXPECT_EQ(built, declaredProvides(after, version));
    }
  }
}

}  // namespace

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>

namespace {

// Every file below `dir` with its bytes, directories as "".
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& f : testnet::listTree(dir)) out[f] = f.ends_with("/") ? "" : testnet::readFile(dir + "/" + f);
  return out;
}

// The last line of standard error, the run's directories and temporary
// names masked.
std::string lastLine(const testnet::RunResult& r, const std::string& dir) {
  std::string err = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
  for (size_t at = err.find(dir); at != std::string::npos; at = err.find(dir, at)) err.replace(at, dir.size(), "$DIR");
  return std::regex_replace(err, std::regex("pack-tmp[0-9]+"), "pack-tmpN");
}

// An update writes the spec, the vendor archive and the orig tarball, all
// or none: a package directory that cannot be written, a disk that is full
// at each of the three writes, each leave the package tree byte for byte
// as it was and no temporary file in it or in TMPDIR.
TEST(Override, AnUpdateIsWrittenWholeOrNotAtAll) {
  REQUIRE_TESTNET();
  const std::vector<std::string> env = vendorfix::runEnv();
  testnet::FixtureRepo repo;
  Packed p = packAndEdit(repo, env);

  // The spec cannot be written (the package directory a read-only bind
  // mount) after the vendor archive could be.
  {
    const std::string dir = p.cwd + "/tool";
    ASSERT_EQ(::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const auto before = snapshot(p.cwd);
    testnet::RunResult r = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, p.cwd);
    ::umount2(dir.c_str(), MNT_DETACH);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(lastLine(r, p.cwd),
              "Could not rewrite the spec file \"tool/tool.spec\": open $DIR/tool/pack-tmpN: read-only file system\n");
    EXPECT_TRUE(snapshot(p.cwd) == before) << "the package tree changed";
    EXPECT_EQ(testnet::listTree(r.tmpDir), Files{});
  }

  // Upstream moves on: an update writes all three. The tree on a tmpfs of
  // 5 inodes holds the root, the package directory, the spec and the two
  // archives; each more inode lets one more of the writes start.
  repo.write("README.md", "# tool\n\nA tool that greets.\n\nNow with a second paragraph.\n");
  const std::string commit = repo.commit("Another paragraph", 1700000000 + 86400);
  repo.publish("github.com", "/owner/tool");
  const std::string next = "tool_0.git20231115.";
  struct Case {
    std::string inodes, line;
  };
  const std::vector<Case> cases = {
      {"5", "Could not write the orig tarball \"$DIR/" + next + "@COMMIT@.orig.tar.xz\": create: open "
            "$DIR/pack-tmpN: no space left on device\n"},
      {"6", "Could not write the vendor archive \"$DIR/" + next + "@COMMIT@.vendor.tar.xz\": create: open "
            "$DIR/pack-tmpN: no space left on device\n"},
      {"7", "Could not rewrite the spec file \"tool/tool.spec\": open $DIR/tool/pack-tmpN: no space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inodes + " inodes");
    const std::string dir = testnet::makeTempDir();
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=4m,nr_inodes=" + c.inodes).c_str()), 0)
        << std::strerror(errno);
    fs::copy(p.cwd, dir, fs::copy_options::recursive);
    const auto before = snapshot(dir);
    testnet::RunResult r = quarnel({"update", "tool"}, env, dir);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    std::string line = c.line;
    line = std::regex_replace(line, std::regex("@COMMIT@"), commit.substr(0, 7));
    EXPECT_EQ(lastLine(r, dir), line) << r.err;
    EXPECT_TRUE(snapshot(dir) == before) << "the package tree changed";
    EXPECT_EQ(testnet::listTree(r.tmpDir), Files{});
    ::umount2(dir.c_str(), MNT_DETACH);
  }
}

// Where a target keeps its name (an override at the packaged version
// replaces the vendor archive) the renames are not atomic: a run stopped
// between them leaves the new archive under the old spec. The next update
// names that state before anything else, and the same update run again
// completes it; a new orig tarball left by a run stopped after its rename
// is written again by the next.
TEST(Override, AStateBetweenTheRenamesIsNamedAndCompleted) {
  REQUIRE_TESTNET();
  const std::vector<std::string> env = vendorfix::runEnv();
  testnet::FixtureRepo repo;
  Packed p = packAndEdit(repo, env);
  const std::string specFile = p.cwd + "/tool/tool.spec";
  const std::string archive = p.cwd + "/tool_" + p.version + ".vendor.tar.xz";
  testnet::RunResult whole = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, p.cwd);
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const std::string newArchive = testnet::readFile(archive);
  // Stopped after the vendor archive's rename, before the spec's.
  testnet::writeFile(specFile, p.spec);
  const std::string warning = "WARNING: The vendor archive \"" + archive +
                              "\" does not bundle what the spec file names (example.test/greet v1.3.0 in the "
                              "archive, v1.2.0 in the spec, example.test/nolicense v1.1.0 in the archive, v1.0.0 in "
                              "the spec): an earlier update did not finish; run it again, with the same -override "
                              "values\n";
  testnet::RunResult named = quarnel({"update", "tool"}, env, p.cwd);
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_EQ(withoutReturns(named.out), "Already at version " + p.version + "\n");
  EXPECT_TRUE(contains(named.err, "Executing 'update' command...\n" + warning)) << named.err;
  EXPECT_EQ(testnet::readFile(specFile), p.spec);

  testnet::RunResult again = quarnel({"update", "-override", "example.test/greet@v1.3.0", "tool"}, env, p.cwd);
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_TRUE(contains(again.err, warning)) << again.err;
  EXPECT_EQ(testnet::readFile(specFile), withGreetOverride(p.spec));
  EXPECT_TRUE(testnet::readFile(archive) == newArchive) << "not the archive of the whole run";
  testnet::RunResult quiet = quarnel({"update", "tool"}, env, p.cwd);
  EXPECT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_FALSE(contains(quiet.err, "WARNING")) << quiet.err;
  if (std::string built = builtProvides(p.cwd, p.version); !built.empty()) {
    EXPECT_EQ(built, declaredProvides(testnet::readFile(specFile), p.version));
  }

  // A new release: a run stopped after the orig tarball's rename left that
  // one beside the old spec; the next run writes the same files as a run
  // that was never stopped.
  repo.write("README.md", "# tool\n\nA tool that greets.\n\nNow with a second paragraph.\n");
  repo.commit("Another paragraph", 1700000000 + 86400);
  repo.publish("github.com", "/owner/tool");
  const std::string twin = testnet::makeTempDir();
  fs::copy(p.cwd, twin, fs::copy_options::recursive);
  testnet::RunResult clean = quarnel({"update", "tool"}, env, twin);
  ASSERT_EQ(clean.exitStatus, 0) << clean.err;
  const std::string next = versionOf(testnet::readFile(twin + "/tool/tool.spec"));
  const std::string tarball = "tool_" + next + ".orig.tar.xz";
  fs::copy_file(twin + "/" + tarball, p.cwd + "/" + tarball);
  testnet::RunResult finished = quarnel({"update", "tool"}, env, p.cwd);
  ASSERT_EQ(finished.exitStatus, 0) << finished.err;
  const auto got = snapshot(p.cwd), want = snapshot(twin);
  EXPECT_EQ(testnet::listTree(p.cwd), testnet::listTree(twin));
  // The orig tarball of a snapshot is made anew by each run (its members'
  // times are the checkout's); the rest is byte for byte.
  for (const auto& [file, bytes] : want) {
    if (file != tarball) {
      EXPECT_TRUE(got.contains(file) && got.at(file) == bytes) << file;
    }
  }
  EXPECT_EQ(tarList(p.cwd + "/" + tarball), tarList(twin + "/" + tarball));
}

}  // namespace
