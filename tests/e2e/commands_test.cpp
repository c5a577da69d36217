// pack -vendor of real programs, whole: every command built and installed
// under the name go install gives it, -commands and its refusals, a module
// whose path is not its repository's, modules whose go.mod makes go load
// the whole module graph, cgo's C libraries, and reproducible releases.
// The specs are built by Debian's rpmbuild with no network.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "testnet.h"
#include "tidewater_fixture.h"
#include "vendor_fixture.h"

namespace {

namespace fs = std::filesystem;

// One fixed time for the first commit of each repository keeps dates in specs and archives stable.
// It lies late in the UTC day, so a date formatted in a zone two or more hours ahead would read
// 2023-11-15 and show up as a difference.
constexpr int64_t kCommitTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// Compares with a file below commands/ in the golden directory. With QUARNEL_UPDATE_GOLDEN set to
// exactly 1 it writes the file and returns without comparing, so such a run proves nothing about
// the text and the changed files have to be read.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QUARNEL_E2E_GOLDEN_DIR) + "/commands/" + name;
  if (const char* update = std::getenv("QUARNEL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    fs::create_directories(fs::path(path).parent_path());
    testnet::writeFile(path, actual);
    return;
  }
  EXPECT_EQ(actual, testnet::readFile(path)) << name;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The log without the lines naming the run's temporary paths and go's
// download lines (in the order of its parallel downloads).
std::string stableLog(const std::string& err) {
  // Works line by line and drops a matching line whole. Each kept line gets a line break, so the
  // result ends with one even if the log did not.
  std::stringstream in(err);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (contains(line, "pack-tmp") || line.starts_with("go: downloading ")) continue;
    out += line + "\n";
  }
  return out;
}

// For programs other than quarnel. The first element is the program itself, and no shell is
// involved unless the caller names one.
testnet::RunResult run(const std::vector<std::string>& argv, const std::string& cwd = "") {
  testnet::RunOptions o;
  o.cwd = cwd;
  return testnet::runProgram(argv, o);
}

// Each program prints its own word, so its output tells which directory a binary was built from.
// The word goes unescaped into a Go string literal and must not contain a quote, a backslash or a
// line break.
std::string goMain(const std::string& word) {
  return "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"" + word + "\") }\n";
}

// A repository on github.com/owner/<name> with `files`, committed, tagged
// v1.0.0 and published with its GitHub metadata.
void publish(testnet::FixtureRepo& repo, const std::string& name, const std::map<std::string, std::string>& files,
             const std::string& host = "github.com") {
  // Adds to whatever the repository already holds, so a caller may write its files first and pass
  // an empty map.
  for (const auto& [path, content] : files) repo.write(path, content);
  // A licence among the files is kept; otherwise an MIT text is added, matching the "mit" in the
  // metadata below.
  if (!files.contains("LICENSE")) repo.write("LICENSE", vendorfix::licenseText("MIT"));
  // The order matters: the tag needs the commit, and the archive is made from the tag. The
  // archive's top directory has the version without its v, for example multi-1.0.0 for v1.0.0.
  repo.commit(name, kCommitTime);
  repo.tag("v1.0.0");
  repo.publish(host, "/owner/" + name);
  tidewater::serveArchive(repo, host, "/owner/" + name + "/archive/v1.0.0.tar.gz", "v1.0.0", name + "-1.0.0");
  // Always registered as a GitHub repository of "owner", whatever host was given. The host only
  // affects the repository and the archive.
  testnet::serveGitHubRepo({"owner", name, "Commands of " + name + ".", false, "mit", "", ""});
}

// The program with a root main, two commands below cmd/ (one with a
// major-version suffix) and two main packages a user does not run.
void publishMulti(testnet::FixtureRepo& repo) {
  // Installed under go's rules these are multi, a and b: the root takes the last element of the
  // module path, and the v2 of cmd/b/v2 is skipped. lib is no main package and must never show up
  // as a command.
  publish(repo, "multi",
          {{"go.mod", "module github.com/owner/multi\n\ngo 1.19\n"},
           {"main.go", goMain("multi: the root")},
           {"cmd/a/main.go", goMain("a: the first command")},
           {"cmd/b/v2/main.go", goMain("b: the second command")},
           {"examples/demo/main.go", goMain("demo")},
           {"internal/gen/main.go", goMain("gen")},
           {"lib/lib.go", "package lib\n"}});
}

// The packages rpmbuild made of a spec, offline, from the run's sources.
struct Built {
  // To be checked first. After a failed build the two members below may be empty.
  testnet::RunResult result;
  // Full paths of the binary packages, without those whose path contains "debug".
  std::vector<std::string> rpms;
  // Full path of the source package, or empty if none was written.
  std::string srpm;
};

// Lays out a fresh build tree from the files of a pack run and builds its spec there. The version
// is the one in the spec, without a v, because the tarball is stored under name-version.tar.gz.
Built rpmbuild(const testnet::RunResult& packed, const std::string& name, const std::string& version) {
  const std::string top = testnet::makeTempDir();
  fs::create_directories(top + "/SOURCES");
  for (const auto& f : packed.files()) {
    // The vendor archive keeps its name. Files that are neither this nor the upstream tarball are
    // not copied.
    if (f.ends_with(".vendor.tar.xz")) fs::copy_file(packed.cwd + "/" + f, top + "/SOURCES/" + f);
    if (!contains(f, ".orig.tar.")) continue;
    // Under the name after Source0's "#/", and as it is for a local tarball.
    fs::copy_file(packed.cwd + "/" + f, top + "/SOURCES/" + name + "-" + version + ".tar.gz");
    fs::copy_file(packed.cwd + "/" + f, top + "/SOURCES/" + f);
  }
  const std::string spec = packed.cwd + "/" + name + "/" + name + ".spec";
  // unshare -n gives the build a network namespace without a connection, so a spec that still
  // needs a download fails here. --nodeps skips the check of build requirements, which rpm's own
  // database cannot answer on a system whose packages come from elsewhere. The two macros get
  // fixed values, release 1 and an empty changelog.
  std::vector<std::string> bb = {"unshare", "-n", "rpmbuild", "-ba", "--nodeps", "-D", "_topdir " + top,
                                 "-D", "autorelease 1", "-D", "autochangelog %{nil}", spec};
  Built b;
  b.result = run(bb, packed.cwd);
  // rpmbuild sorts packages into a directory for each architecture. Walking the whole tree avoids
  // naming it.
  for (const auto& f : testnet::listTree(top + "/RPMS")) {
    if (f.ends_with(".rpm") && !contains(f, "debug")) b.rpms.push_back(top + "/RPMS/" + f);
  }
  for (const auto& f : testnet::listTree(top + "/SRPMS")) {
    if (f.ends_with(".src.rpm")) b.srpm = top + "/SRPMS/" + f;
  }
  return b;
}

// Gives an empty string after a failed run and does not try to read a spec that may not exist.
// Callers assert the status first, so that the log is what a failure shows.
std::string specOf(const testnet::RunResult& r, const std::string& name) {
  return r.exitStatus == 0 ? r.readFile(name + "/" + name + ".spec") : "";
}

// GTEST_SKIP returns from this helper only, not from the test. Each caller must therefore test
// IsSkipped() and return, or it would go on without the tools.
void requireRpmTools() {
  for (const char* tool : {"rpmbuild", "cpio", "unshare"}) {
    // command -v is built into the shell, hence the sh -c.
    if (run({"sh", "-c", std::string("command -v ") + tool}).exitStatus != 0) GTEST_SKIP() << tool << " is not installed";
  }
}

TEST(Commands, DefaultBuildsTheRootAndEveryCommandBelowCmd) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  testnet::FixtureRepo repo;
  publishMulti(repo);
  testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/multi"}, {vendorfix::runEnv()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Spec and log are compared before the build, so a change in the text is reported even when
  // rpmbuild then fails.
  expectGolden("multi.spec", specOf(r, "multi"));
  expectGolden("multi.log", stableLog(r.err));

  Built b = rpmbuild(r, "multi", "1.0.0");
  ASSERT_EQ(b.result.exitStatus, 0) << b.result.out << b.result.err;
  // ASSERT, because the lines below use the first element.
  ASSERT_EQ(b.rpms.size(), 1u) << b.result.err;
  testnet::RunResult listed = run({"rpm", "-qlp", b.rpms[0]});
  std::string bin;
  std::stringstream lines(listed.out);
  // The package lists its other files as well, such as documentation. Only the commands matter
  // here, and the exact list also proves that demo and gen were left out.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("/usr/bin/")) bin += line + "\n";
  }
  EXPECT_EQ(bin, "/usr/bin/a\n/usr/bin/b\n/usr/bin/multi\n") << listed.out;

  const std::string root = testnet::makeTempDir();
  // The path is passed as the argument $0 and not pasted into the script, so the shell does not
  // interpret its characters.
  ASSERT_EQ(run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", b.rpms[0]}, root).exitStatus, 0);
  const std::map<std::string, std::string> outputs = {
      {"multi", "multi: the root\n"}, {"a", "a: the first command\n"}, {"b", "b: the second command\n"}};
  // The names alone could hide a mix-up. Running each binary shows that b, for instance, really
  // comes from cmd/b/v2.
  for (const auto& [name, output] : outputs) EXPECT_EQ(run({root + "/usr/bin/" + name}).out, output) << name;
}

TEST(Commands, ChosenCommandsAreTheOnlyOnesBuilt) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  publishMulti(repo);
  struct Case {
    std::string value;
    std::string building;  // the log line
    std::string files;     // the %files lines of the commands
  };
  // An entry may be a command's name or its directory, with a leading ./, a trailing slash or
  // blanks around it. " gen , a,a" gives gen and then a: the order is the packager's, and a
  // repeated entry counts once. gen lies below internal/ and is built only because it is asked
  // for.
  const std::vector<Case> cases = {
      {"a", "Building 1 command: a (cmd/a)", "%{_bindir}/a\n"},
      {"./cmd/b/v2/,multi", "Building 2 commands: b (cmd/b/v2), multi (.)", "%{_bindir}/b\n%{_bindir}/%{_name}\n"},
      {" gen , a,a", "Building 2 commands: gen (internal/gen), a (cmd/a)", "%{_bindir}/gen\n%{_bindir}/a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    testnet::RunResult r =
        testnet::runQuarnel({"pack", "-vendor", "-commands=" + c.value, "github.com/owner/multi"}, {vendorfix::runEnv()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "\n" + c.building + "\n")) << r.err;
    std::string spec = specOf(r, "multi");
    // Cuts out the command lines: from %files to the first %{_bindir}, then up to the next empty
    // line. The + 1 keeps the last line break. For "%{_bindir}/a\n\n" the pair is found at 12, and
    // 13 characters remain, the line with its break.
    std::string files = spec.substr(spec.find("%files\n"));
    files = files.substr(files.find("%{_bindir}"));
    EXPECT_EQ(files.substr(0, files.find("\n\n") + 1), c.files) << spec;
  }
}

TEST(Commands, ChoiceRefusals) {
  REQUIRE_TESTNET();
  std::vector<std::unique_ptr<testnet::FixtureRepo>> repos;
  // Makes a repository that lives until the test ends. The vector holds pointers, so a reference
  // handed out earlier stays valid when the vector grows.
  auto fresh = [&repos]() -> testnet::FixtureRepo& {
    repos.push_back(std::make_unique<testnet::FixtureRepo>());
    return *repos.back();
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // Publishes what the case needs. It runs inside the loop, after the reset, because several
    // cases serve different contents under the same repository name.
    std::function<void()> setUp;
    // The last line of standard error, without its line break. Lines before it are not compared.
    std::string line;
    // False where the refusal must come before any request, since the options alone are enough to
    // decide.
    bool network = true;
  };
  const std::vector<Case> cases = {
      {"without -vendor", {"-commands=a", "github.com/owner/multi"}, [] {},
       "Cannot use -commands without -vendor", false},
      {"unknown entry", {"-vendor", "-commands=a,zz", "github.com/owner/multi"},
       [&] { publishMulti(fresh()); },
       "No command zz in github.com/owner/multi; its commands: multi (.), a (cmd/a), b (cmd/b/v2), "
       "demo (examples/demo), gen (internal/gen)"},
      {"unknown path", {"-vendor", "-commands=cmd/c", "github.com/owner/multi"},
       [&] { publishMulti(fresh()); },
       "No command cmd/c in github.com/owner/multi; its commands: multi (.), a (cmd/a), b (cmd/b/v2), "
       "demo (examples/demo), gen (internal/gen)"},
      {"one name twice by default", {"-vendor", "github.com/owner/clash"},
       [&] {
         // Neither directory is wrong by itself; both end in x, and only one file of that name can
         // be installed.
         publish(fresh(), "clash",
                 {{"go.mod", "module github.com/owner/clash\n\ngo 1.19\n"},
                  {"cmd/x/main.go", goMain("x")},
                  {"cmd/old/x/main.go", goMain("old x")}});
       },
       "Two commands would be installed as x: cmd/old/x and cmd/x; choose with -commands"},
      {"one name twice by choice", {"-vendor", "-commands=multi", "github.com/owner/multi"},
       [&] {
         // The name multi fits the root and internal/gen/multi alike. Choosing by name cannot
         // settle this, so the message gives both directories. demo and internal/gen have other
         // names and must not appear in it.
         publish(fresh(), "multi",
                 {{"go.mod", "module github.com/owner/multi\n\ngo 1.19\n"},
                  {"main.go", goMain("multi")},
                  {"examples/demo/main.go", goMain("demo")},
                  {"internal/gen/multi/main.go", goMain("gen")},
                  {"internal/gen/main.go", goMain("gen")}});
       },
       "Two commands would be installed as multi: . and internal/gen/multi; choose with -commands"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    c.setUp();
    // Counted after the set-up, so requests made while publishing are not charged to the run.
    const size_t before = testnet::requests().size();
    std::vector<std::string> args = {"pack"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testnet::RunResult r = testnet::runQuarnel(args, {vendorfix::runEnv()});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // Takes the last line. The search starts at the character before the final line break, so it
    // finds the break in front of that line: in "a\nbc\n" it finds position 1 and the result is
    // "bc\n". With a single line nothing is found, and npos + 1 wraps to 0, which gives the whole
    // text.
    std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last, c.line + "\n") << r.err;
    if (!c.network) {
      EXPECT_EQ(testnet::requests().size(), before);
    }
    // A refused run leaves nothing behind, neither in the working directory nor in its temporary
    // one, even if it had already fetched the sources.
    EXPECT_EQ(r.files(), std::vector<std::string>{});
    EXPECT_EQ(testnet::listTree(r.tmpDir), std::vector<std::string>{});
  }
}

// A module served under a vanity path with a major-version suffix, from a
// repository of another name: packed by the repository's path (a warning
// names both, the program is found all the same) and by the module's.
TEST(Commands, ModulePathIsNotTheRepositoryPath) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  testnet::FixtureRepo repo;
  publish(repo, "shell",
          {{"go.mod", "module vanity.test/sh/v3\n\ngo 1.19\n"},
           {"cmd/shfmt/main.go", goMain("shfmt")},
           {"cmd/gosh/main.go", goMain("gosh")},
           {"syntax/syntax.go", "package syntax\n"}});
  // Both pages are needed. The go-import page of vanity.test/sh/v3 names the shorter prefix
  // vanity.test/sh, and go then asks the page of that prefix for confirmation.
  testnet::serveGoImport("vanity.test/sh", "vanity.test/sh", "git", "https://github.com/owner/shell");
  testnet::serveGoImport("vanity.test/sh/v3", "vanity.test/sh", "git", "https://github.com/owner/shell");

  testnet::RunResult byRepo = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/shell"}, {vendorfix::runEnv()});
  ASSERT_EQ(byRepo.exitStatus, 0) << byRepo.err;
  EXPECT_TRUE(contains(byRepo.err, "\nWARNING: go.mod names the module vanity.test/sh/v3; the import path "
                                   "github.com/owner/shell finds none of its packages\n"))
      << byRepo.err;
  // The commands are found although no package of the module has an import path below
  // github.com/owner/shell.
  EXPECT_TRUE(contains(byRepo.err, "\nBuilding 2 commands: gosh (cmd/gosh), shfmt (cmd/shfmt)\n")) << byRepo.err;
  Built b = rpmbuild(byRepo, "shell", "1.0.0");
  ASSERT_EQ(b.result.exitStatus, 0) << b.result.out << b.result.err;

  // A plain pack warns the same and asks go as it always has.
  testnet::RunResult plain = testnet::runQuarnel({"pack", "github.com/owner/shell"}, {vendorfix::runEnv()});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_TRUE(contains(plain.err, "\nWARNING: go.mod names the module vanity.test/sh/v3;")) << plain.err;
  // Without -vendor the go query still uses the repository's path, in spite of the warning.
  EXPECT_TRUE(contains(plain.err, " {{.ImportPath}} {{.Name}} github.com/owner/shell/... in ")) << plain.err;

  // The vanity host is not a known one, so the option is needed. The package is called sh, as the
  // v3 is no part of the name.
  testnet::RunResult byModule = testnet::runQuarnel({"pack", "-vendor", "-allow_unknown_hoster", "vanity.test/sh/v3"}, {vendorfix::runEnv()});
  ASSERT_EQ(byModule.exitStatus, 0) << byModule.err;
  EXPECT_FALSE(contains(byModule.err, "WARNING: go.mod names")) << byModule.err;
  EXPECT_TRUE(contains(byModule.err, "\nBuilding 2 commands: gosh (cmd/gosh), shfmt (cmd/shfmt)\n")) << byModule.err;
  const std::string spec = specOf(byModule, "sh");
  // The command is built by its directory relative to the source tree, so the spec does not depend
  // on which of the two paths was given.
  EXPECT_TRUE(contains(spec, "    -o _build/bin/'shfmt' './cmd/shfmt'\n")) << spec;
  EXPECT_TRUE(contains(spec, "\n%{_bindir}/gosh\n%{_bindir}/shfmt\n")) << spec;
}

// The files of one package as rpmbuild installed them, below a fresh root.
std::string unpacked(const std::string& rpm) {
  const std::string root = testnet::makeTempDir();
  // EXPECT, since the function returns a value. After a failure the caller gets an empty or
  // partial tree, and its own checks fail in turn.
  EXPECT_EQ(run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", rpm}, root).exitStatus, 0);
  return root;
}

// Every command is built into a directory of its own: none meets a
// directory or file of upstream's tree of its name.
TEST(Commands, OutputsMeetNothingOfUpstreamsTree) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string command;  // what is installed
    std::string said;     // what it prints
  };
  // Each case would go wrong with an output at the top of the source tree. go build -o dnstap
  // writes into an existing directory of that name, a command called Makefile would replace
  // upstream's file, and one called vendor meets the vendor directory. The last name comes from
  // the release configuration, while the directory is cmd/tool.
  const std::vector<Case> cases = {
      {"dnstap",
       {{"go.mod", "module github.com/owner/dnstap\n\ngo 1.19\n"},
        {"dnstap.go", "package dnstap\n"},
        {"dnstap/main.go", goMain("dnstap: in its own directory")}},
       "dnstap", "dnstap: in its own directory\n"},
      {"make",
       {{"go.mod", "module github.com/owner/make\n\ngo 1.19\n"},
        {"Makefile", "all:\n\ttrue\n"},
        {"cmd/Makefile/main.go", goMain("Makefile: named like a file")}},
       "Makefile", "Makefile: named like a file\n"},
      {"vend",
       {{"go.mod", "module github.com/owner/vend\n\ngo 1.19\n"},
        {"cmd/tool/main.go", goMain("vendor: named like the vendor directory")},
        {".goreleaser.yaml", "builds:\n  - main: ./cmd/tool\n    binary: vendor\n"}},
       "vendor", "vendor: named like the vendor directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    // A repository of its own for each case, so no files of the case before remain in the tree.
    testnet::FixtureRepo repo;
    publish(repo, c.name, c.files);
    testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/" + c.name}, {vendorfix::runEnv()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    Built b = rpmbuild(r, c.name, "1.0.0");
    ASSERT_EQ(b.result.exitStatus, 0) << b.result.out << b.result.err;
    const std::string root = unpacked(b.rpms.at(0));
    // The listing must be exactly this one name, which also shows that the command is a file
    // directly below bin.
    EXPECT_EQ(testnet::listTree(root + "/usr/bin"), std::vector<std::string>{c.command});
    EXPECT_EQ(run({root + "/usr/bin/" + c.command}).out, c.said);
  }
}

// go.mod files that make go load the whole module graph (a go line below
// 1.17, or none): the dependencies come only from the user's proxy, which
// every go command of the run is given.
TEST(Commands, OldGoLinesUseTheUsersProxy) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  struct Case {
    std::string name;
    std::string goLine;  // "" for none
  };
  for (const Case& c : std::vector<Case>{{"old", "go 1.16\n"}, {"nogo", ""}}) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    // Has to follow the reset, which would otherwise drop the served modules again.
    vendorfix::serveDependencies();
    testnet::FixtureRepo repo;
    const std::string goMod = "module github.com/owner/" + c.name + "\n\n" + c.goLine + "\nrequire example.test/greet v1.2.0\n";
    // Tidy needs go.mod and the importing source in place, so both are written before anything is
    // published.
    repo.write("go.mod", goMod);
    repo.write("main.go",
               "package main\n\nimport (\n\t\"fmt\"\n\n\t\"example.test/greet\"\n)\n\n"
               "func main() { fmt.Println(\"" + c.name + ": \" + greet.Word()) }\n");
    const std::string cache = testnet::makeTempDir();
    // Run for the sake of go.sum. With -go=1.16 the module graph is not pruned, so the sums fit
    // what go loads for these files later.
    testnet::runGo(repo.dir(), {"mod", "tidy", "-go=1.16"}, cache);
    // Tidy has written its own go line into go.mod. Putting the original text back is what leaves
    // the second case without one.
    repo.write("go.mod", goMod);
    // The files are already in the tree, so the map is empty. This adds the licence, commits and
    // publishes.
    publish(repo, c.name, {});
    testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/" + c.name}, {vendorfix::runEnv()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "\nBuilding 1 command: " + c.name + " (.)\n")) << r.err;
    // proxy.golang.org is go's default proxy. A single request to it would mean that some go
    // command ran without the user's setting.
    for (const auto& req : testnet::requests()) {
      EXPECT_NE(req.host, "proxy.golang.org") << req.target;
    }
    Built b = rpmbuild(r, c.name, "1.0.0");
    ASSERT_EQ(b.result.exitStatus, 0) << b.result.out << b.result.err;
    const std::string root = testnet::makeTempDir();
    ASSERT_EQ(run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", b.rpms.at(0)}, root).exitStatus, 0);
    // The word after the colon comes from the dependency, so the vendored code was really linked
    // in.
    EXPECT_EQ(run({root + "/usr/bin/" + c.name}).out, c.name + ": greet\n");
  }
}

// A program using zlib through cgo: the source package requires
// pkgconfig(zlib), a package that links a library without pkg-config is
// named above the requirements, and the build works.
TEST(Commands, CgoLibrariesBecomeBuildRequirements) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  // Stands in the test itself, so GTEST_SKIP leaves the test here and no IsSkipped() is needed
  // after it.
  if (run({"pkg-config", "--exists", "zlib"}).exitStatus != 0) GTEST_SKIP() << "zlib's pkg-config file is missing";
  testnet::FixtureRepo repo;
  // --static is an option for pkg-config and not a library, so it must not turn into a
  // requirement. The second package uses -lm directly, which names no pkg-config module; the spec
  // can only mention it in a comment.
  publish(repo, "zipper",
          {{"go.mod", "module github.com/owner/zipper\n\ngo 1.19\n"},
           {"main.go",
            "package main\n\n// #cgo pkg-config: --static zlib\n// #include <zlib.h>\nimport \"C\"\n\n"
            "import (\n\t\"fmt\"\n\n\t\"github.com/owner/zipper/internal/sqrt\"\n)\n\n"
            "func main() { fmt.Println(\"zlib\", C.GoString(C.zlibVersion()) != \"\", sqrt.Of(16)) }\n"},
           {"internal/sqrt/sqrt.go",
            "package sqrt\n\n// #cgo LDFLAGS: -lm\n// #include <math.h>\nimport \"C\"\n\n"
            "// Of is the square root of x.\nfunc Of(x float64) float64 { return float64(C.sqrt(C.double(x))) }\n"}});
  testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/zipper"}, {vendorfix::runEnv()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string spec = specOf(r, "zipper");
  // The line breaks at both ends make this an exact block: the comment comes first and
  // pkgconfig(zlib) is the last requirement before the empty line.
  EXPECT_TRUE(contains(spec, "\n# cgo: github.com/owner/zipper/internal/sqrt links -lm\n"
                             "BuildRequires:  go >= 1.19\n"
                             "BuildRequires:  gcc\n"
                             "BuildRequires:  pkgconfig(zlib)\n\n"))
      << spec;
  Built b = rpmbuild(r, "zipper", "1.0.0");
  ASSERT_EQ(b.result.exitStatus, 0) << b.result.out << b.result.err;
  // The requirements of a source package are the build requirements of its spec. The two rpmlib
  // entries are added by rpm itself.
  testnet::RunResult requires_ = run({"rpm", "-qp", "--requires", b.srpm});
  EXPECT_EQ(requires_.out,
            "gcc\ngo >= 1.19\npkgconfig(zlib)\nrpmlib(CompressedFileNames) <= 3.0.4-1\nrpmlib(FileDigests) <= 4.6.0-1\n")
      << requires_.err;
  const std::string root = testnet::makeTempDir();
  ASSERT_EQ(run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", b.rpms.at(0)}, root).exitStatus, 0);
  // "true" needs a working call into zlib, and 4 is the root of 16 from the C math library, so
  // both ways of linking are exercised.
  EXPECT_EQ(run({root + "/usr/bin/zipper"}).out, "zlib true 4\n");
}

// Upstream's release configuration decides the commands: anchors and
// merge keys, two Linux builds, a darwin-only one, a binary in a
// directory, version stamps from templates, -s -w dropped, a template not
// understood, and a hostile linker flag that must stay text.
TEST(Commands, ReleaseConfigurationStampsTheCommands) {
  REQUIRE_TESTNET();
  requireRpmTools();
  if (IsSkipped()) return;
  // Prints each variable that the linker may set, with a default that differs from the expected
  // stamp. NAME is a placeholder that named() replaces, so the text is no valid Go before that.
  const std::string printer =
      "package main\n\nimport \"fmt\"\n\nvar version, commit, date, hostile, unknown = \"dev\", \"none\", \"never\", \"\", \"\"\n\n"
      "func main() { fmt.Println(NAME, version, commit, date, hostile, unknown) }\n";
  auto named = [&printer](const std::string& name) {
    std::string text = printer;
    text.replace(text.find("NAME"), 4, "\"" + name + "\"");
    return text;
  };
  testnet::FixtureRepo repo;
  // The first build defines the shared keys and the others override parts of them. bin/rel must be
  // installed as rel, macos is left out because it is built for darwin alone, and gen because no
  // build mentions it. builtBy names a variable the programs do not have.
  publish(repo, "rel",
          {{"go.mod", "module github.com/owner/rel\n\ngo 1.19\n"},
           {"cmd/rel/main.go", named("rel")},
           {"cmd/relctl/main.go", named("relctl")},
           {"cmd/macos/main.go", named("macos")},
           {"internal/gen/main.go", goMain("gen")},
           {".goreleaser.yaml",
            "project_name: rel\n"
            "env:\n  - CGO_ENABLED=0\n"
            "builds:\n"
            "  - <<: &defaults\n"
            "      main: ./cmd/rel\n"
            "      binary: bin/rel\n"
            "      goos: [linux, darwin]\n"
            "      ldflags:\n"
            "        - -s -w\n"
            "        - -X main.version={{.Version}} -X main.commit={{.Commit}}\n"
            "        - -X main.date={{ time \"2006-01-02\" }} -X main.builtBy=goreleaser\n"
            "        - -X 'main.hostile=%(touch PWNED) $(touch PWNED) `touch PWNED`'\n"
            "        - -X main.unknown={{ .Env.SECRET }}\n"
            "    id: rel\n"
            "  - <<: *defaults\n"
            "    id: relctl\n"
            "    main: ./cmd/relctl\n"
            "    binary: relctl\n"
            "  - <<: *defaults\n"
            "    id: macos\n"
            "    main: ./cmd/macos\n"
            "    binary: macos\n"
            "    goos: [darwin]\n"}});
  // rev-parse ends its output with a line break; the 40 characters are the hash alone.
  const std::string commit = repo.git({"rev-parse", "HEAD"}).substr(0, 40);
  testnet::RunResult r = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/rel"}, {vendorfix::runEnv()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::string spec = specOf(r, "rel");
  // The golden file holds a placeholder, so it does not depend on the hash. The loop ends because
  // the placeholder does not contain what is searched for.
  for (size_t at = spec.find(commit); at != std::string::npos; at = spec.find(commit)) spec.replace(at, 40, "@COMMIT@");
  expectGolden("rel.spec", spec);
  expectGolden("rel.log", stableLog(r.err));

  Built b = rpmbuild(r, "rel", "1.0.0");
  ASSERT_EQ(b.result.exitStatus, 0) << b.result.out << b.result.err;
  const std::string root = testnet::makeTempDir();
  ASSERT_EQ(run({"sh", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet", b.rpms.at(0)}, root).exitStatus, 0);
  // Println puts a blank between its values. The one before the line break stands in front of the
  // empty "unknown", whose template was not understood and which therefore kept its default. The
  // version is the tag without its v, and the date is the commit's day in UTC.
  const std::string stamps = " 1.0.0 " + commit + " 2023-11-14 %(touch PWNED) $(touch PWNED) `touch PWNED` \n";
  EXPECT_EQ(run({root + "/usr/bin/rel"}).out, "rel" + stamps);
  EXPECT_EQ(run({root + "/usr/bin/relctl"}).out, "relctl" + stamps);
  EXPECT_EQ(testnet::listTree(root + "/usr/bin"), (std::vector<std::string>{"rel", "relctl"}));
  // The third directory is the build tree: the package lies at top/RPMS/arch/file, so three steps
  // up lead to top. A file named PWNED in any of them would mean that rpm or a shell had run the
  // text of the flag.
  for (const std::string& dir : {r.cwd, root, std::string(fs::path(b.rpms.at(0)).parent_path().parent_path().parent_path())}) {
    for (const auto& f : testnet::listTree(dir)) EXPECT_FALSE(contains(f, "PWNED")) << dir << "/" << f;
  }
}

// update: a command upstream added is built, one it dropped is gone, one
// the packager left out with -commands stays out; both named.
TEST(Commands, UpdateFollowsTheCommandsOfTheNewRelease) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  publishMulti(repo);
  const std::vector<std::string> env = vendorfix::runEnv();
  // Leaves out a, which must stay out after the update although the new release still has it.
  testnet::RunResult pack =
      testnet::runQuarnel({"pack", "-vendor", "-commands=multi,b", "github.com/owner/multi"}, {env});
  ASSERT_EQ(pack.exitStatus, 0) << pack.err;

  repo.remove("cmd/b/v2/main.go");
  repo.write("cmd/c/main.go", goMain("c: new"));
  // One day later than the first commit, so dates taken from the commit differ between the two
  // releases.
  repo.commit("c instead of b", kCommitTime + 86400);
  repo.tag("v1.1.0");
  // publish() above handles v1.0.0 only, so the second release is pushed and its archive served by
  // hand.
  repo.publish("github.com", "/owner/multi");
  tidewater::serveArchive(repo, "github.com", "/owner/multi/archive/v1.1.0.tar.gz", "v1.1.0", "multi-1.1.0");

  // Runs where pack wrote its files, because update finds the package by its directory name there.
  testnet::RunResult update = testnet::runQuarnel({"update", "multi"}, {.env = env, .cwd = pack.cwd});
  ASSERT_EQ(update.exitStatus, 0) << update.err;
  // The report goes to standard output, and the two lines must follow each other directly. a was
  // neither added nor removed, so it is not listed here.
  EXPECT_TRUE(contains(update.out, "\n    Commands added: c (cmd/c)\n    Commands removed: b (cmd/b/v2)\n")) << update.out;
  // What pack writes when the packager chooses the root and the new command.
  testnet::RunResult fresh =
      testnet::runQuarnel({"pack", "-vendor", "-commands=multi,c", "github.com/owner/multi"}, {env});
  ASSERT_EQ(fresh.exitStatus, 0) << fresh.err;
  // The updated spec must equal a newly written one byte for byte, so update leaves no trace of
  // the old release or of the removed command.
  EXPECT_EQ(testnet::readFile(pack.cwd + "/multi/multi.spec"), specOf(fresh, "multi"));
}

// Two runs of one release on other days give the same bytes: tarball,
// vendor archive and spec.
TEST(Commands, ReleaseIsReproducible) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  publishMulti(repo);
  testnet::RunResult first = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/multi"}, {vendorfix::runEnv()});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  testnet::RunOptions o;
  o.env = vendorfix::runEnv();
  // This zone is 14 hours ahead of UTC. The commit time falls on 15 November there, so a date
  // formatted in local time would make the two runs differ.
  o.env.push_back("TZ=Pacific/Kiritimati");
  testnet::RunResult second = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/multi"}, o);
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  // The names are compared first, since the loop walks the first run's list and would miss a file
  // that only the second one has.
  ASSERT_EQ(first.files(), second.files());
  for (const auto& f : first.files()) {
    // Entries ending in a slash are directories and have no content to read.
    if (f.ends_with("/")) continue;
    // EXPECT_TRUE on the comparison and not EXPECT_EQ, which would print two binary archives on
    // failure. The file name is enough.
    EXPECT_TRUE(first.readFile(f) == second.readFile(f)) << f << " differs";
  }
}

}  // namespace
