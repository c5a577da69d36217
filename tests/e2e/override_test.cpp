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
            "    Build: rpmbuild -ba " + spec + " (go build -mod=vendor checks the raised go.mod)\n"
            "    Patches: the spec's patches are applied after the vendor archive is unpacked: a patch to go.mod "
            "or go.sum now meets the overridden files\n\n");
  EXPECT_TRUE(contains(r.err, "Overriding example.test/greet v1.2.0 with v1.3.0\n")) << r.err;
  EXPECT_EQ(testnet::readFile(orig), origBefore) << "the orig tarball was rewritten";
  EXPECT_EQ(r.files(), (Files{"tool/", "tool/tool.spec", "tool_" + p.version + ".orig.tar.xz",
                              "tool_" + p.version + ".vendor.tar.xz"}));
  EXPECT_EQ(testnet::listTree(r.tmpDir), Files{});

  // go.mod and go.sum at the archive's top, as go get left them.
  const std::string listing = tarList(vendorArchive);
  EXPECT_TRUE(listing.starts_with("go.mod\ngo.sum\nvendor/")) << listing;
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
