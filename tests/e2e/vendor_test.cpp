// pack -vendor end to end: the vendor archive and the spec file, built by
// Debian's rpmbuild with no network, the refusals and go's failures.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <fstream>
#include <sstream>

#include "testnet.h"
#include "vendor_fixture.h"

namespace {

namespace fs = std::filesystem;

// Read at run time from the directory fixed by QUARNEL_E2E_GOLDEN_DIR when the test was compiled;
// the path must stay the same as the one expectGolden writes to.
std::string golden(const std::string& name) {
  return testnet::readFile(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/vendor/" + name);
}

// Compares with a golden file, or writes it under QUARNEL_UPDATE_GOLDEN=1.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QUARNEL_E2E_GOLDEN_DIR) + "/vendor/" + name;
  // Just the exact value "1" updates; "yes" or an empty value still compares. An update returns
  // before the comparison, so such a run passes whatever the text is, and the changed golden files
  // have to be read by a person.
  if (const char* update = std::getenv("QUARNEL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    fs::create_directories(fs::path(path).parent_path());
    testnet::writeFile(path, actual);
    return;
  }
  EXPECT_EQ(actual, golden(name)) << name;
}

// The log without the lines that name the run's temporary paths and go's
// progress lines (in the order of its parallel downloads).
std::string stableLog(const std::string& err) {
  std::stringstream in(err);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // Every kept line gets a newline back, so a log that lost its final newline still compares
    // equal to one that has it.
    if (line.find("pack-tmp") != std::string::npos || line.starts_with("go: downloading ")) continue;
    out += line + "\n";
  }
  return out;
}

// The commit ids of the fixture, which change with go's go.sum lines.
std::string maskCommit(std::string text, const std::string& full) {
  // The full id goes first: replacing the seven-digit form first would also hit the start of each
  // full id and leave its other 33 digits in the text. The id must not be empty, because an empty
  // string is found at every position and the inner loop would not end.
  for (const std::string& id : {full, full.substr(0, 7)}) {
    // The search resumes where the replacement was put. It moves on because "@COMMIT@" holds no
    // lowercase hex digits that could match an id again.
    for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at)) text.replace(at, id.size(), "@COMMIT@");
  }
  return text;
}

// Gives the value of the first Version line in the spec, or "" without one. A later line of the
// same form, as in a changelog or subpackage, is not looked at.
std::string firstLineVersion(const std::string& spec) {
  size_t at = spec.find("\nVersion:        ");
  if (at == std::string::npos) return "";
  // 17 is the length of the searched text: the newline, the 8 characters of "Version:" and 8
  // blanks. A change to the spec's column width has to change both. If no newline follows, substr
  // takes the rest of the text.
  at += 17;
  return spec.substr(at, spec.find('\n', at) - at);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

testnet::RunResult run(const std::vector<std::string>& argv, const std::string& cwd = "") {
  testnet::RunOptions o;
  o.cwd = cwd;
  return testnet::runProgram(argv, o);
}

// What one pack run gave. spec and version stay empty when the run failed, so a test checks
// run.exitStatus before it uses them.
struct Packed {
  testnet::RunResult run;
  std::string commit;
  std::string spec;
  std::string version;  // first line
};

// Serves the modules and publishes the program before the run, which fetches both. The repository
// object ends with this function; callers get the run's result and plain strings.
Packed packTool() {
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  Packed p;
  // git prints 40 hex digits and a newline; the cut drops the newline, which would keep maskCommit
  // from finding the id inside a line.
  p.commit = repo.git({"rev-parse", "HEAD"}).substr(0, 40);
  p.run = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, {vendorfix::runEnv()});
  if (p.run.exitStatus == 0) {
    p.spec = p.run.readFile("tool/tool.spec");
    p.version = firstLineVersion(p.spec);
  }
  return p;
}

// Follows the packed files through the whole chain: archives into SOURCES, binary rpm, its
// metadata, its unpacked program, source rpm and rpmlint. Each stage uses the output of the one
// before, so the early ones use ASSERT and stop the test.
TEST(Vendor, SpecBuildsOfflineWithDebiansRpm) {
  REQUIRE_TESTNET();
  for (const char* tool : {"rpmbuild", "rpmlint", "cpio", "unshare"}) {
    // A machine without one of these tools skips the test instead of failing it.
    if (run({"sh", "-c", std::string("command -v ") + tool}).exitStatus != 0) GTEST_SKIP() << tool << " is not installed";
  }
  Packed p = packTool();
  ASSERT_EQ(p.run.exitStatus, 0) << p.run.err;
  const std::string orig = "tool_" + p.version + ".orig.tar.xz";
  const std::string vendorArchive = "tool_" + p.version + ".vendor.tar.xz";
  // The whole listing is compared, so a stray extra file fails as well as a missing one.
  EXPECT_EQ(p.run.files(), (std::vector<std::string>{"tool/", "tool/tool.spec", orig, vendorArchive}));
  expectGolden("tool.spec", maskCommit(p.spec, p.commit));
  expectGolden("pack.log", maskCommit(stableLog(p.run.err), p.commit));

  // Source0 under the name after its "#/", Source1 as it is.
  const std::string top = testnet::makeTempDir();
  fs::create_directories(top + "/SOURCES");
  // The bytes are still xz under a .tar.gz name. rpmbuild unpacks them anyway, since it picks the
  // decompressor by the file's content and not by its suffix.
  fs::copy_file(p.run.cwd + "/" + orig, top + "/SOURCES/tool-" + p.version + ".tar.gz");
  fs::copy_file(p.run.cwd + "/" + vendorArchive, top + "/SOURCES/" + vendorArchive);
  const std::string spec = p.run.cwd + "/tool/tool.spec";
  // _topdir moves all of rpmbuild's input and output under the temporary directory. autorelease
  // and autochangelog are macros the spec uses that have to be given here; the value 1 is the "-1"
  // at the end of the versions expected below.
  const std::vector<std::string> defines = {"-D", "_topdir " + top, "-D", "autorelease 1", "-D",
                                            "autochangelog %{nil}"};
  // unshare -n gives the build a network namespace with no way out, so a dependency missing from
  // the vendor archive fails the build instead of being downloaded. --nodeps is needed because
  // rpm's own database does not know what Debian's packages installed.
  std::vector<std::string> bb = {"unshare", "-n", "rpmbuild", "-bb", "--nodeps"};
  bb.insert(bb.end(), defines.begin(), defines.end());
  bb.push_back(spec);
  testnet::RunResult built = run(bb);
  ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
  // A build whose check section was empty would also exit with 0, so the command itself is looked
  // for in the output.
  EXPECT_TRUE(contains(built.out + built.err, "go test -mod=vendor ./...")) << "the check did not run";

  std::vector<std::string> rpms;
  for (const auto& f : testnet::listTree(top + "/RPMS")) {
    if (f.ends_with(".rpm")) rpms.push_back(top + "/RPMS/" + f);
  }
  // Exactly one binary package: a second one, such as a debuginfo package, would fail here.
  ASSERT_EQ(rpms.size(), 1u) << built.err;
  testnet::RunResult provides = run({"rpm", "-qp", "--provides", rpms[0]});
  // A Go pre-release turns its "-" into rpm's "~", as in 1.0.0~rc.1, because rpm sorts "~" before
  // the plain version and so keeps 1.0.0 newer than its candidate. The list is compared whole, so
  // a module that is required but not bundled must not show up.
  EXPECT_EQ(provides.out,
            "bundled(golang(example.test/Caps)) = 1.0.0~rc.1\n"
            "bundled(golang(example.test/greet)) = 1.2.0\n"
            "bundled(golang(example.test/local)) = 0.0.0\n"
            "bundled(golang(example.test/nolicense)) = 1.0.0\n"
            "bundled(golang(example.test/pseudo)) = 0.0.0~20210101120000.abcdef123456\n"
            "bundled(golang(example.test/yaml)) = 1.3.0\n"
            "tool = " + p.version + "-1\n"
            "tool(x86-64) = " + p.version + "-1\n");
  testnet::RunResult licenses = run({"rpm", "-qp", "--licensefiles", rpms[0]});
  const std::string vendored = "/usr/share/licenses/tool/vendor/example.test/";
  for (std::string f : {"Caps/LICENSE", "Caps/NOTICE", "greet/LICENSE", "local/license.md", "pseudo/LICENCE",
                               "pseudo/NOTICE 50% [a] $b.txt", "yaml/LICENSE"}) {
    // The newline after the name makes the path end there, so a longer file name with the same
    // start does not count.
    EXPECT_TRUE(contains(licenses.out, vendored + f + "\n")) << f << " in\n" << licenses.out;
  }

  const std::string root = testnet::makeTempDir();
  // The payload's paths are relative, so cpio unpacks them below root, its current directory, and
  // nothing is installed on the machine. The rpm's path is passed as $0, which spares quoting it
  // in the script. The exit status is that of cpio, the last command of the pipe.
  testnet::RunResult unpacked = run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", rpms[0]}, root);
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;
  testnet::RunResult ran = run({root + "/usr/bin/tool"});
  EXPECT_EQ(ran.out, vendorfix::kProgramOutput);

  // The source rpm is built from the same SOURCES directory; it runs none of the build sections,
  // so it goes without unshare here.
  std::vector<std::string> bs = {"rpmbuild", "-bs", "--nodeps"};
  bs.insert(bs.end(), defines.begin(), defines.end());
  bs.push_back(spec);
  testnet::RunResult source = run(bs);
  EXPECT_EQ(source.exitStatus, 0) << source.err;
  EXPECT_EQ(testnet::listTree(top + "/SRPMS"), (std::vector<std::string>{"tool-" + p.version + "-1.src.rpm"}));

  testnet::RunResult lint = run({"rpmlint", spec});
  EXPECT_FALSE(contains(lint.out, " E: ")) << lint.out << lint.err;
  // The summary proves that rpmlint got to its end; the check above would also pass on empty
  // output. The leading blank keeps "10 errors" from matching.
  EXPECT_TRUE(contains(lint.out, " 0 errors")) << lint.out << lint.err;
}

// rpmbuild -bb and -bs of a packed spec with its two archives, offline,
// with `env` added (MARKER for the hostile names); the built binary rpm's
// path, "" when the build failed (its output then in `log`).
std::string buildOffline(const testnet::RunResult& packed, const std::string& name, const std::string& version,
                         const std::vector<std::string>& env, std::string& log) {
  // Each call builds in a directory of its own, so the rpm found at the end cannot come from an
  // earlier build.
  const std::string top = testnet::makeTempDir();
  fs::create_directories(top + "/SOURCES");
  fs::copy_file(packed.cwd + "/" + name + "_" + version + ".orig.tar.xz",
                top + "/SOURCES/" + name + "-" + version + ".tar.gz");
  const std::string vendorArchive = name + "_" + version + ".vendor.tar.xz";
  fs::copy_file(packed.cwd + "/" + vendorArchive, top + "/SOURCES/" + vendorArchive);
  testnet::RunOptions o;
  o.env = env;
  // The binary build comes first and the first failure ends the loop. The output of both modes is
  // added to log, also when they succeed, so a caller can show it for a later failed check.
  for (const char* mode : {"-bb", "-bs"}) {
    testnet::RunResult built = testnet::runProgram(
        {"unshare", "-n", "rpmbuild", mode, "--nodeps", "-D", "_topdir " + top, "-D", "autorelease 1", "-D",
         "autochangelog %{nil}", packed.cwd + "/" + name + "/" + name + ".spec"},
        o);
    log += built.out + built.err;
    if (built.exitStatus != 0) return "";
  }
  for (const auto& f : testnet::listTree(top + "/RPMS")) {
    if (f.ends_with(".rpm")) return top + "/RPMS/" + f;
  }
  return "";
}

// File names rpm's macro expansion, its globbing or a shell would act on,
// in a bundled module (what Go's module zips allow) and at the main
// repository's root (anything a file system allows): the spec names none
// of them in a form rpm acts on. rpmbuild succeeds, nothing runs, every
// bundled licence file is installed, and every licence file of the main
// repository is installed or named in a warning.
TEST(Vendor, HostileFileNamesRunNothingAndAreInstalledOrNamed) {
  REQUIRE_TESTNET();
  for (const char* tool : {"rpmbuild", "unshare"}) {
    if (run({"sh", "-c", std::string("command -v ") + tool}).exitStatus != 0) GTEST_SKIP() << tool << " is not installed";
  }
  // Each name is live in some reader: %( ) runs a command and %{ } expands in rpm, $( ) runs one
  // in a shell, [ ] is a glob. "COPYING%%" would expand to "COPYING%", which is here too, so a
  // missed escape would hit a real file and not just a missing one.
  const std::vector<std::string> bundledNames = {
      "LICENSE%(touch $MARKER)", "LICENSE%{_bindir}", "COPYING%%", "COPYING%", "LICENSE$(touch $MARKER)",
      "LICENSE{}", "LICENSE with  blanks", "LICENSE!#&+=@[]^~"};
  std::vector<std::string> mainNames = bundledNames;
  // Go's module zips refuse quotes, backquotes and * ? < > |, so these names can be tried in the
  // main repository alone. The README names do the same for documentation files.
  mainNames.insert(mainNames.end(), {"LICENSE\"double\"", "LICENSE'single'", "LICENSE`touch $MARKER`",
                                     "LICENSE*?<>|", "README%(touch $MARKER)", "README%{_bindir}.md",
                                     "README $(touch $MARKER)"});
  std::map<std::string, std::string> moduleFiles = {
      {"go.mod", "module example.test/odd\n\ngo 1.19\n"},
      {"odd.go", "package odd\n\n// Word names this package.\nfunc Word() string { return \"odd\" }\n"},
      {"LICENSE", vendorfix::licenseText("MIT")}};
  for (const auto& n : bundledNames) moduleFiles[n] = "Licence text of " + n + "\n";
  testnet::serveGoModule("example.test/odd", "v1.0.0", moduleFiles);

  testnet::FixtureRepo repo;
  repo.write("go.mod", "module github.com/owner/odd\n\ngo 1.19\n\nrequire example.test/odd v1.0.0\n");
  repo.write("main.go",
             "package main\n\nimport (\n\t\"fmt\"\n\n\t\"example.test/odd\"\n)\n\nfunc main() { fmt.Println(odd.Word()) }\n");
  repo.write("LICENSE", vendorfix::licenseText("MIT"));
  repo.write("README.md", "# odd\n\nOdd names.\n");
  for (const auto& n : mainNames) repo.write(n, "Text of " + n + "\n");
  const std::string cache = testnet::makeTempDir();
  // go mod tidy writes go.sum from the module served above, so it runs after serveGoModule and
  // before the commit that has to contain go.sum.
  testnet::runGo(repo.dir(), {"mod", "tidy"}, cache);
  repo.commit("odd", 1700000000);
  repo.publish("github.com", "/owner/odd");
  testnet::serveGitHubRepo({"owner", "odd", "Odd names.", false, "mit", "README.md", "# odd\n\nOdd names.\n"});
  const std::string commit = repo.git({"rev-parse", "HEAD"}).substr(0, 40);

  // The path is named but not created. Any of the names that gets run as a command, in pack or in
  // rpmbuild, touches it, and its mere existence is the failure.
  const std::string marker = testnet::makeTempDir() + "/ran";
  std::vector<std::string> env = vendorfix::runEnv();
  env.push_back("MARKER=" + marker);
  testnet::RunResult packed = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/odd"}, {env});
  ASSERT_EQ(packed.exitStatus, 0) << packed.err;
  const std::string spec = packed.readFile("odd/odd.spec");
  expectGolden("odd.spec", maskCommit(spec, commit));
  expectGolden("odd.log", maskCommit(stableLog(packed.err), commit));

  std::string log;
  const std::string rpm = buildOffline(packed, "odd", firstLineVersion(spec), {"MARKER=" + marker}, log);
  ASSERT_FALSE(rpm.empty()) << log;
  EXPECT_FALSE(fs::exists(marker)) << "a file name ran a command:\n" << log;

  std::string want;
  for (const auto& n : bundledNames) want += "/usr/share/licenses/odd/vendor/example.test/odd/" + n + "\n";
  want += "/usr/share/licenses/odd/vendor/example.test/odd/LICENSE\n";
  testnet::RunResult listed = run({"sh", "-c", "rpm -qp --licensefiles \"$0\" | LC_ALL=C sort", rpm});
  std::stringstream lines(want);
  std::vector<std::string> sorted;
  for (std::string l; std::getline(lines, l);) sorted.push_back(l);
  // Of the main repository just the plain LICENSE is expected, in the directory that carries the
  // version. Bundled files are under "odd/vendor", without a version.
  sorted.push_back("/usr/share/licenses/odd-" + firstLineVersion(spec) + "/LICENSE");
  // std::sort compares bytes, as sort does under LC_ALL=C; another locale would order the
  // punctuation differently. "odd-" comes before "odd/" because "-" is 0x2d and "/" is 0x2f, so
  // the main LICENSE is the first line.
  std::sort(sorted.begin(), sorted.end());
  std::string sortedText;
  for (const auto& l : sorted) sortedText += l + "\n";
  EXPECT_EQ(listed.out, sortedText);
  for (const auto& n : mainNames) {
    std::string quoted = "\"";
    // The log quotes names with a backslash before each double quote and backslash:
    // LICENSE"double" is expected as "LICENSE\"double\"". Other characters stay as they are.
    for (char c : n) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    const std::string warning = "WARNING: " + quoted + "\"" +
                                " in github.com/owner/odd cannot be named in a spec file and is left out\n";
    EXPECT_TRUE(contains(packed.err, warning)) << n << " neither installed nor named:\n" << packed.err;
  }
}

// The packager's tool/, orig tarball and vendor archive of the version the
// guess would write: refused before either archive is written. A vendor
// archive name that links to a file outside: replaced, the file kept.
TEST(Vendor, PackagersFilesAreNeitherOverwrittenNorWrittenThrough) {
  REQUIRE_TESTNET();
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  // The files must exist before the run, so the version is worked out here instead of read from a
  // spec: the commit's day and the first seven digits of its id. If the guess changes its form,
  // the names below no longer collide with what pack writes.
  const std::string version = "0.git20231114." + repo.git({"rev-parse", "--short=7", "HEAD"}).substr(0, 7);
  const std::string orig = "tool_" + version + ".orig.tar.xz";
  const std::string vendorArchive = "tool_" + version + ".vendor.tar.xz";

  testnet::RunOptions o;
  o.env = vendorfix::runEnv();
  o.cwd = testnet::makeTempDir();
  fs::create_directories(o.cwd + "/tool");
  // Each file holds its own name, so a file overwritten or swapped with another shows in the
  // comparison after the run.
  for (const std::string& f : {std::string("tool/tool.spec"), orig, vendorArchive}) {
    testnet::writeFile(o.cwd + "/" + f, "the packager's " + f + "\n");
  }
  testnet::RunResult refused = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, o);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(refused.err.ends_with(
      "Assuming you are packaging a program (because \"github.com/owner/tool\" defines a main package), use -type "
      "to override\nOutput directory \"tool\" exists and is non-empty, aborting\n"))
      << refused.err;
  EXPECT_EQ(refused.files(), (std::vector<std::string>{"tool/", "tool/tool.spec", orig, vendorArchive}));
  for (const std::string& f : {std::string("tool/tool.spec"), orig, vendorArchive}) {
    EXPECT_EQ(refused.readFile(f), "the packager's " + f + "\n");
  }
  // The temporary tarball stays, as after any failure past the preparation.
  EXPECT_EQ(testnet::listTree(refused.tmpDir).size(), 1u) << testing::PrintToString(testnet::listTree(refused.tmpDir));

  const std::string outside = testnet::makeTempDir();
  testnet::writeFile(outside + "/kept", "the packager's\n");
  // A new directory without tool/, so the run gets past the refusal above and reaches the writing
  // of the archive.
  o.cwd = testnet::makeTempDir();
  fs::create_symlink(outside + "/kept", o.cwd + "/" + vendorArchive);
  testnet::RunResult packed = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, o);
  ASSERT_EQ(packed.exitStatus, 0) << packed.err;
  // symlink_status looks at the name itself. A plain is_regular_file on the path would follow a
  // link left in place and be true for the kept file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(o.cwd + "/" + vendorArchive)));
  // xz -t decompresses the whole file and checks its sums, so a truncated archive fails.
  EXPECT_EQ(run({"xz", "-t", o.cwd + "/" + vendorArchive}).exitStatus, 0);
  EXPECT_EQ(testnet::readFile(outside + "/kept"), "the packager's\n");
  EXPECT_EQ(testnet::listTree(packed.tmpDir), std::vector<std::string>{});
}

// A program repository on github.com with the given files, published.
void publishRepo(testnet::FixtureRepo& repo, const std::string& name,
                 const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) repo.write(path, content);
  repo.commit(name, 1700000000);
  repo.publish("github.com", "/owner/" + name);
  testnet::serveGitHubRepo({"owner", name, "Refused.", false, "mit", "", ""});
}

const std::string kMain = "package main\n\nfunc main() {}\n";

// One row of the table below, filled by position, so new fields belong at the end with a default.
// An empty line means the fatal line ends in go's own words: then its fixed start is checked, and
// goOutput must be found in it as well as in the log above.
struct FailureCase {
  std::string name;
  std::vector<std::string> args;            // before the import path
  std::string importPath;
  std::function<void()> setUp;              // publishes what the run fetches
  std::string line;                         // the fatal line
  std::string goOutput{};                   // a part of go's output logged above it, "" for none
  bool network = true;                      // false: refused before any request
};

TEST(Vendor, RefusalsAndGoFailures) {
  REQUIRE_TESTNET();
  // Each case owns its repository until the table has run.
  std::vector<std::unique_ptr<testnet::FixtureRepo>> repos;
  auto fresh = [&repos]() -> testnet::FixtureRepo& {
    // Held by pointer so that the references handed out stay valid when the vector grows.
    repos.push_back(std::make_unique<testnet::FixtureRepo>());
    return *repos.back();
  };
  // The fixture program with one change made after go.sum was written.
  auto toolWith = [&fresh](const std::function<void(testnet::FixtureRepo&)>& change) {
    // change is copied because the returned function runs later, in the loop over the table, when
    // toolWith's parameter is gone. fresh lives until the test ends, so a reference is enough.
    return [&fresh, change] {
      vendorfix::serveDependencies();
      testnet::FixtureRepo& repo = fresh();
      vendorfix::publishProgram(repo);
      change(repo);
      repo.commit("changed", 1700000100);
      repo.publish("github.com", "/owner/tool");
    };
  };
  const std::string outside = testnet::makeTempDir();
  // The setups run one by one in the loop, not here. In the first three rows the arguments alone
  // decide, so they publish nothing and allow no request.
  std::vector<FailureCase> cases = {
      {"library type", {"-type=library"}, "github.com/owner/tool", [] {},
       "Cannot vendor: -vendor packs a program, and -type=library is not one", "", false},
      {"alias with blanks", {"-type", " l+p "}, "github.com/owner/tool", [] {},
       "Cannot vendor: -vendor packs a program, and -type= l+p  is not one", "", false},
      {"program+library", {"-type=combined"}, "github.com/owner/tool", [] {},
       "Cannot vendor: -vendor packs a program, and -type=combined is not one", "", false},
      {"no go.mod", {}, "github.com/owner/nomod",
       [&] { publishRepo(fresh(), "nomod", {{"main.go", kMain}}); },
       "Cannot vendor: github.com/owner/nomod has no go.mod at its repository root"},
      {"no program", {}, "github.com/owner/lib",
       [&] { publishRepo(fresh(), "lib", {{"go.mod", "module github.com/owner/lib\n\ngo 1.19\n"}, {"lib.go", "package lib\n"}}); },
       "Cannot vendor: no program package found in github.com/owner/lib"},
      {"replace outside", {}, "github.com/owner/tool",
       toolWith([](testnet::FixtureRepo& r) {
         r.write("go.mod", testnet::readFile(r.dir() + "/go.mod") + "replace example.test/greet v1.2.0 => ../greet\n");
       }),
       "Cannot vendor: go.mod replaces example.test/greet@v1.2.0 with ../greet, a directory outside the module"},
      {"replace through a link", {}, "github.com/owner/tool",
       toolWith([&outside](testnet::FixtureRepo& r) {
         // By its text the path is inside the repository; it leads outside only once the link is
         // resolved. This replace also names no version, so the message has no "@v1.2.0", unlike
         // the row before.
         r.symlink(outside, "third_party/away");
         r.write("go.mod", testnet::readFile(r.dir() + "/go.mod") + "replace (\n\texample.test/greet => ./third_party/away\n)\n");
       }),
       "Cannot vendor: go.mod replaces example.test/greet with ./third_party/away, a directory outside the module"},
      {"module missing from the proxy", {}, "github.com/owner/tool",
       [&] {
         testnet::FixtureRepo& repo = fresh();
         vendorfix::serveDependencies();
         vendorfix::publishProgram(repo);
         // publishProgram needs the modules to write go.sum, so they are served first and dropped
         // here. The reset takes the repository and its GitHub entry with it, which is why both
         // are set up again.
         testnet::reset();
         repo.publish("github.com", "/owner/tool");
         testnet::serveGitHubRepo({"owner", "tool", "A tool that greets.", false, "mit", "", ""});
       },
       "", "404 Not Found"},
      {"checksum mismatch", {}, "github.com/owner/tool",
       toolWith([](testnet::FixtureRepo&) {
         // The same version with another greet.go: its hash no longer agrees with the line in the
         // go.sum already written.
         testnet::serveGoModule("example.test/greet", "v1.2.0",
                                {{"go.mod", "module example.test/greet\n\ngo 1.19\n\nrequire example.test/onlyreq v1.1.0\n"},
                                 {"greet.go", "package greet\n\nfunc Word() string { return \"changed\" }\n"}});
       }),
       "Could not vendor the dependencies: verifying example.test/greet@v1.2.0: checksum mismatch",
       "SECURITY ERROR"},
      {"toolchain line", {}, "github.com/owner/tool",
       toolWith([](testnet::FixtureRepo& r) {
         // Go knows the toolchain directive since 1.21, so this row expects an older go command.
         r.write("go.mod", testnet::readFile(r.dir() + "/go.mod") + "\ntoolchain go1.21.0\n");
       }),
       "", "unknown directive: toolchain"},
      {"malformed go line", {}, "github.com/owner/tool",
       toolWith([](testnet::FixtureRepo& r) {
         std::string mod = testnet::readFile(r.dir() + "/go.mod");
         // 7 is the length of "go 1.19"; the fixture's go.mod must contain that text.
         mod.replace(mod.find("go 1.19"), 7, "go 1.x");
         r.write("go.mod", mod);
       }),
       "", "invalid go version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    c.setUp();
    // Counted after the setup, whose own go commands may already have made requests.
    const size_t before = testnet::requests().size();
    std::vector<std::string> args = {"pack", "-vendor"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.importPath);
    testnet::RunResult r = testnet::runQuarnel(args, {vendorfix::runEnv()});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // Starts at size - 2 to step over the final newline: in "a\nb\n" the search begins at index 2,
    // finds the newline at 1 and gives "b\n". With a single line nothing is found, and npos + 1 is
    // 0, which takes it whole.
    std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    if (!c.line.empty()) {
      EXPECT_EQ(last, c.line + "\n") << r.err;
    } else {
      EXPECT_TRUE(last.starts_with("Could not vendor the dependencies: ")) << r.err;
      EXPECT_TRUE(contains(last, c.goOutput)) << r.err;
    }
    if (!c.goOutput.empty()) {
      const std::string step = r.err.substr(r.err.find("Vendoring the dependencies with go mod vendor\n"));
      // The fatal line is cut off first, so go's output has to stand in the log above it and not
      // just be quoted in the error.
      EXPECT_TRUE(contains(step.substr(0, step.size() - last.size()), c.goOutput)) << r.err;
      EXPECT_FALSE(contains(step, "pack-tmp")) << "a workspace path in go's output:\n" << r.err;
    }
    if (!c.network) {
      EXPECT_EQ(testnet::requests().size(), before);
    }
    EXPECT_EQ(r.files(), std::vector<std::string>{});
    // These failures leave the temporary directory empty too, unlike the refusal over an existing
    // tool/, after which one tarball stays.
    EXPECT_EQ(testnet::listTree(r.tmpDir), std::vector<std::string>{});
  }
}

// Two runs of one revision, on different days (the module cache's files
// extracted at other times), with other TMPDIR, umask and xz and tar
// settings, the second pinned to one processor, give the same archive
// bytes; vendor/modules.txt is its first member.
TEST(Vendor, ArchiveIsReproducible) {
  REQUIRE_TESTNET();
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  testnet::RunResult first = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, {vendorfix::runEnv()});
  ASSERT_EQ(first.exitStatus, 0) << first.err;

  const std::string cache = testnet::makeTempDir();
  testnet::runGo(repo.dir(), {"mod", "download"}, cache);
  // 26 hours is longer than even the 25-hour day at a clock change, so the local date of the files
  // differs as well as their time.
  const auto dayLater = fs::file_time_type::clock::now() + std::chrono::hours(26);
  for (auto& e : fs::recursive_directory_iterator(cache)) fs::last_write_time(e.path(), dayLater);
  testnet::RunOptions o;
  o.env = vendorfix::runEnv(cache);
  // xz and GNU tar read these variables by themselves. Another level or thread count changes the
  // compressed bytes and another format the headers, so each would show in the comparison if it
  // got through.
  o.env.insert(o.env.end(), {"XZ_OPT=-9e -T4", "XZ_DEFAULTS=-T0", "TAR_OPTIONS=--format=posix"});
  // The doubled and the trailing slash give the directory a spelling that differs from its normal
  // form, which matters wherever paths are compared as text.
  o.tmpDir = testnet::makeTempDir() + "/other//tmp/";
  fs::create_directories(o.tmpDir);
  // The shell sets the umask and then replaces itself: $0 is the binary and "$@" its arguments.
  // runProgram is used because this wrapper has to come before the binary.
  testnet::RunResult second = testnet::runProgram(
      {"taskset", "-c", "0", "sh", "-c", "umask 077 && exec \"$0\" \"$@\"", QUARNEL_BINARY, "pack", "-vendor",
       "github.com/owner/tool"},
      o);
  ASSERT_EQ(second.exitStatus, 0) << second.err;

  std::string name;
  for (const auto& f : first.files()) {
    if (f.ends_with(".vendor.tar.xz")) name = f;
  }
  ASSERT_FALSE(name.empty());
  // Compared with == inside EXPECT_TRUE, as EXPECT_EQ would print both binary archives on a
  // failure.
  EXPECT_TRUE(first.readFile(name) == second.readFile(name)) << "the two vendor archives differ";
  testnet::RunResult listing = run({"tar", "-tvJf", first.cwd + "/" + name});
  // tar prints 0/0 when the member has owner and group 0 and no names for them. As both archives
  // are equal, the mode also shows that the second run's umask of 077 had no effect.
  EXPECT_TRUE(contains(listing.out, "-rw-r--r-- 0/0")) << listing.out;
  EXPECT_TRUE(listing.out.substr(0, listing.out.find('\n') + 1).ends_with(" vendor/modules.txt\n")) << listing.out;
  // The first and the last match are the same one, so the file is not added a second time with the
  // rest of vendor/.
  EXPECT_EQ(listing.out.find(" vendor/modules.txt\n"), listing.out.rfind(" vendor/modules.txt\n")) << listing.out;
  EXPECT_TRUE(contains(listing.out, " vendor-licenses/example.test/pseudo/LICENCE\n")) << listing.out;
  EXPECT_TRUE(contains(listing.out, " 2023-11-14 ")) << "mtime is not the commit's:\n" << listing.out;
}

// A current directory with room for the orig tarball but not for the
// vendor archive: the run fails with the file system's reason, and no part
// of the archive stays under its name.
TEST(Vendor, FullDiskLeavesNoPartialArchive) {
  REQUIRE_TESTNET();
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  // A first run with enough room, just to learn the size of the orig tarball.
  testnet::RunResult sized = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, {vendorfix::runEnv()});
  ASSERT_EQ(sized.exitStatus, 0) << sized.err;
  uintmax_t origBytes = 0;
  for (const auto& f : sized.files()) {
    if (f.ends_with(".orig.tar.xz")) origBytes = fs::file_size(sized.cwd + "/" + f);
  }
  ASSERT_GT(origBytes, 0u);

  const std::string dir = testnet::makeTempDir();
  // Rounds up to whole 4096-byte pages with at least one byte to spare: 10000 bytes give 12288,
  // and 8192, already a multiple, also give 12288. At most 4096 bytes stay free, so the vendor
  // archive must be larger than that for the test to hold.
  const std::string size = "size=" + std::to_string((origBytes / 4096 + 1) * 4096);
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()), 0) << std::strerror(errno);
  testnet::RunOptions o;
  o.env = vendorfix::runEnv();
  o.cwd = dir;
  testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, o);
  // Listed while the tmpfs is mounted, since the directory below it is empty. The checks wait
  // until after the unmount, so that a failed ASSERT does not leave the mount behind.
  std::vector<std::string> left = r.files();
  ::umount2(dir.c_str(), MNT_DETACH);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "Could not write the vendor archive \"tool_")) << r.err;
  EXPECT_TRUE(contains(r.err, "no space left on device")) << r.err;
  // The orig tarball alone: tool/ is absent too, so the spec must not be written before the vendor
  // archive is complete.
  ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
  EXPECT_TRUE(left[0].ends_with(".orig.tar.xz")) << left[0];
  EXPECT_EQ(testnet::listTree(r.tmpDir), std::vector<std::string>{}) << "the temporary vendor archive stayed";
}

// An interrupt while go downloads the dependencies: go is ended, and the
// run removes what it made (the workspace, vendor/ with it) and ends by
// the signal.
TEST(Vendor, InterruptDuringGoModVendorLeavesNothing) {
  REQUIRE_TESTNET();
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  // Shared by the start callback, which stores the pid, and the request handler, which reads it,
  // possibly on another thread. Both hold the pointer by value, so it stays valid for as long as
  // the handler is registered.
  auto pid = std::make_shared<std::atomic<pid_t>>(0);
  testnet::serveFunc("proxy.example.test", "/example.test/greet/@v/v1.2.0.zip", [pid](const testnet::Request&) {
    // The request for this zip shows that go is downloading at this moment. The check for p > 0
    // matters because kill with 0 would signal the test's own process group.
    if (pid_t p = pid->load(); p > 0) ::kill(p, SIGTERM);
    // Keeps the download open, so that go is still waiting when the signal is handled. The 404
    // afterwards makes a run that ignored the signal fail in another way than the one expected.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    testnet::Response res;
    res.status = 404;
    return res;
  });
  testnet::RunOptions o;
  o.env = vendorfix::runEnv();
  o.onStart = [pid](pid_t p) { pid->store(p); };
  testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, o);
  EXPECT_EQ(r.exitStatus, 128 + SIGTERM) << r.err;
  // With -vendor the queries see the user's proxy: the first one fetches
  // what the program imports, and is the go command that is ended.
  constexpr std::string_view interrupted = "Interrupted by signal: terminated, removed the workspace\n";
  EXPECT_TRUE(r.err.ends_with(interrupted)) << r.err;
  ASSERT_TRUE(contains(r.err, "\nfindMains: Running ")) << r.err;
  // Starts at the line of the first query, which the getline below takes off. From there to the
  // closing message just download lines may follow: another "Running" line would mean that a
  // further go command was started after the signal.
  std::stringstream after(r.err.substr(r.err.find("\nfindMains: Running ") + 1));
  std::string line;
  std::getline(after, line);
  while (std::getline(after, line) && line + "\n" != interrupted) {
    EXPECT_TRUE(line.starts_with("go: downloading ")) << "after the first query: " << line << "\n" << r.err;
  }
  EXPECT_EQ(r.files(), std::vector<std::string>{});
  EXPECT_EQ(testnet::listTree(r.tmpDir), std::vector<std::string>{});
}

}  // namespace
