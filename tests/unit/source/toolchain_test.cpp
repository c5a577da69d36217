/*
 * Checks the queries that run "go list" on a checked-out repository to find its first main program
 * and the packages it imports from outside. The parsing helpers are tested on plain text first,
 * then findMains and findDependencies run against the real toolchain, and last against scripts
 * that stand in for go to record calls or to fail. Both queries write their results into an
 * upstream and their progress to stderr, which the tests capture. The Toolchain fixture supplies
 * the workspace and controls the environment, so these tests change process-wide variables while
 * they run.
 */
#include "source/toolchain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

using Deps = std::set<std::string, std::less<>>;

// ---------------------------------------------------------------- pure rules

TEST(FirstMainIn, TakesTheFirstMainOutsideFilteredDirectories) {
  // Each input line is an import path, a space and a package name, and the name must be exactly
  // "main"; "mainly" does not count, nor does a path that ends in "/main". When nothing qualifies
  // the result is an empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"example.com/r lib\nexample.com/r/cmd/a main\nexample.com/r/cmd/b main\n", "example.com/r/cmd/a"},
      {"example.com/r/vendor/x/y main\n"
       "example.com/r/Godeps/_workspace/src/z main\n"
       "example.com/r/samples/s main\n"
       "example.com/r/examples/e main\n"
       "example.com/r/example/e main\n"
       "example.com/r/tool main\n",
       "example.com/r/tool"},
      // The segments count only between slashes.
      {"example.com/r/examples2/t main\n", "example.com/r/examples2/t"},
      {"example.com/r/vendor-tools/t main\n", "example.com/r/vendor-tools/t"},
      // The filter looks at the whole line, the repository's own path included.
      {"github.com/example/tool main\ngithub.com/example/tool/cmd/x main\n", ""},
      {"example.com/r/x mainly\nexample.com/r/main lib\n", ""},
      {"", ""},
  };
  for (const auto& [output, first] : cases) EXPECT_EQ(firstMainIn(output), first) << output;
}

TEST(OutsideImports, DropsTheRepositoryItselfAndC) {
  // The repository is matched as a whole path or up to a slash, case-sensitively. "example.com/r"
  // and "example.com/r/" go, while "example.com/rx", "example.com/r-extra/y" and "Example.com/r/z"
  // stay.
  const std::string output =
      "fmt\nexample.com/r\nexample.com/r/internal/x\nexample.com/r-extra/y\nC\n\n\n"
      "example.com/rx\nexample.com/r/\nExample.com/r/z\nfmt\n";
  // "fmt" occurs twice in the input and once in the set. It is still present because standard
  // library packages are not removed at this stage; findDependencies does that with a further
  // query.
  EXPECT_EQ(outsideImports(output, "example.com/r"),
            (Deps{"Example.com/r/z", "example.com/r-extra/y", "example.com/rx", "fmt"}));
}

// ------------------------------------------------------------------ helpers

using test::logLines;
using test::readFile;
using test::ScopedEnv;
using test::StderrCapture;
using test::writeFile;

// The variables that may reach the go command. GoGetsOnlyTheTwelveVariables expects passthroughEnv
// to list those that are set in this same order.
constexpr const char* relevant[] = {
    "HOME",        "PATH",      "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",       "https_proxy",
    "ALL_PROXY",   "all_proxy", "NO_PROXY",   "no_proxy",   "GIT_PROXY_COMMAND", "GIT_HTTP_PROXY_AUTHMETHOD",
};

// A workspace <root>/gopath with the checkout of `repo` under src, a HOME
// for the toolchain's caches, and the twelve passed-through variables reset
// to HOME and PATH only.
class Toolchain : public ::testing::Test {
 protected:
  // Serves both as the import path given to the queries and as the checkout's directory below src.
  const std::string repo = "example.com/owner/repo";

  void SetUp() override {
    gopath = root + "/gopath";
    checkout = gopath + "/src/" + repo;
    fs::create_directories(checkout);
    fs::create_directories(root + "/home");
    // A name left without a value is unset, so proxy settings of the machine running the tests
    // cannot leak in. HOME moves into the scratch directory, and PATH keeps its value so that the
    // real go is found.
    for (const char* name : relevant) {
      std::optional<std::string> value;
      if (std::string(name) == "HOME") value = root + "/home";
      if (std::string(name) == "PATH") value = std::getenv("PATH");
      env.emplace_back(name, value);
    }
  }

  // Both queries run quietly and find the program cmd/x and the import
  // example.com/dep/a.
  void expectQueriesFindCmdXAndDepA() {
    upstream u;
    // The log is captured only to keep it out of the test output; its text is not compared here.
    StderrCapture capture;
    EXPECT_TRUE(findMains(u, gopath, repo).ok());
    EXPECT_TRUE(findDependencies(u, gopath, repo).ok());
    capture.finish();
    EXPECT_EQ(u.firstMain, "example.com/owner/repo/cmd/x");
    EXPECT_EQ(u.repoDeps, (std::vector<std::string>{"example.com/dep/a"}));
  }

  // Puts a stand-in `go` first on PATH.
  std::string installStandIn(const std::string& script) {
    const std::string bin = root + "/bin";
    test::writeExecutable(bin + "/go", script);
    // The override lasts until path is reset or the fixture is destroyed. The tests compare the
    // returned path with the log, which names the program by its full path.
    path.emplace("PATH", test::pathWith(bin));
    return bin + "/go";
  }

  // The module cache that `go` leaves is read-only; TempDir removes it all.
  test::TempDir scratch{"toolchain-test"};
  // Initialised from scratch, so it must be declared after it. Members are destroyed in reverse
  // order: the PATH override ends first, then the other variables, and the directory goes last.
  const std::string root = scratch.path;
  std::string gopath, checkout;
  // A list builds its elements in place and does not relocate them as it grows, so a guard is not
  // moved while it is in force.
  std::list<ScopedEnv> env;
  std::optional<ScopedEnv> path;
};

// ------------------------------------------------------- the real toolchain

TEST_F(Toolchain, FindsTheFirstProgramAndTheOutsideImports) {
  // The files cover one rule each. "repo-extra/x" shares the repository's prefix but lies outside
  // it, "internal/util" lies inside, and cgo.go imports the pseudo-package "C". The two test files
  // add imports that go lists separately for in-package and external tests. Of the programs, those
  // under samples, example and examples are filtered out, which leaves "examples2/tool" ahead of
  // "zcmd/second". The outside packages cannot be resolved, and the -e flag lets go list report
  // the importing packages anyway.
  const std::map<std::string, std::string> files = {
      {"go.mod", "module example.com/owner/repo\n\ngo 1.19\n"},
      {"repo.go",
       "package repo\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n\n\t\"example.com/owner/repo-extra/x\"\n"
       "\t\"example.com/owner/repo/internal/util\"\n)\n\n"
       "var _ = fmt.Sprint(strings.ToUpper(\"\"), x.X, util.U)\n"},
      {"cgo.go", "package repo\n\n// int answer(void) { return 42; }\nimport \"C\"\n"},
      {"repo_test.go", "package repo\n\nimport (\n\t\"testing\"\n\n\t\"github.com/test/only\"\n)\n\n"
                       "func TestX(t *testing.T) { _ = only.O }\n"},
      {"external_test.go", "package repo_test\n\nimport (\n\t\"testing\"\n\n\t\"example.com/owner/repo\"\n"
                           "\t\"github.com/xtest/only\"\n)\n\nfunc TestY(t *testing.T) { _, _ = repo.R, only.O }\n"},
      {"internal/util/util.go", "package util\n\nvar U = 1\n"},
      {"a/samples/s/main.go", "package main\n\nimport \"os\"\n\nfunc main() { os.Exit(0) }\n"},
      {"example/hello/main.go", "package main\n\nfunc main() {}\n"},
      {"examples/demo/main.go", "package main\n\nfunc main() {}\n"},
      {"examples2/tool/main.go", "package main\n\nfunc main() {}\n"},
      {"zcmd/second/main.go", "package main\n\nfunc main() {}\n"},
  };
  for (const auto& [name, text] : files) writeFile(checkout + "/" + name, text);

  upstream u;
  StderrCapture capture;
  EXPECT_TRUE(findMains(u, gopath, repo).ok());
  EXPECT_TRUE(findDependencies(u, gopath, repo).ok());
  std::vector<std::string> log = logLines(capture.finish());

  EXPECT_EQ(u.firstMain, "example.com/owner/repo/examples2/tool");
  // Compared as a set because the order is not part of the check; the size check below then
  // catches duplicates that the set would hide.
  EXPECT_EQ(Deps(u.repoDeps.begin(), u.repoDeps.end()),
            (Deps{"example.com/owner/repo-extra/x", "github.com/test/only", "github.com/xtest/only"}));
  EXPECT_EQ(u.repoDeps.size(), 3u) << "each dependency once";
  const std::string goPath = *lookPath("go");
  // The whole log is compared, so a warning or a retry fails the test even if the results are
  // right.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "findMains: Running " + goPath + " list -e -f {{.ImportPath}} {{.Name}} " + repo + "/... in " +
                         checkout,
                     "Determining dependencies"}));
}

// A go.work that someone put above the workspace (in /tmp, say) does not
// decide which modules the queries see.
TEST_F(Toolchain, AWorkspaceFileAboveTheWorkspaceIsIgnored) {
  // go searches parent directories for go.work, and root lies above the checkout. If the file were
  // honoured, only the planted module would be in the workspace and the repository's own packages
  // would not be found.
  writeFile(root + "/go.work", "go 1.19\n\nuse ./planted\n");
  writeFile(root + "/planted/go.mod", "module example.com/planted\n\ngo 1.19\n");
  writeFile(checkout + "/go.mod", "module example.com/owner/repo\n\ngo 1.19\n");
  writeFile(checkout + "/cmd/x/main.go", "package main\n\nimport _ \"example.com/dep/a\"\n\nfunc main() {}\n");

  expectQueriesFindCmdXAndDepA();
}

TEST_F(Toolchain, StandardLibraryQueryRunsOnlyWhenSomethingIsImported) {
  struct Case {
    std::string name;
    std::string source;
    std::vector<std::string> repoDeps;
  };
  // "kept" is placed in repoDeps beforehand to show whether it was written. Importing only fmt
  // replaces it with an empty list, because fmt is removed as standard library. With no imports at
  // all findDependencies returns early and leaves it as it was.
  const std::vector<Case> cases = {
      {"only the standard library", "package repo\n\nimport \"fmt\"\n\nvar _ = fmt.Sprint()\n", {}},
      {"no imports at all", "package repo\n\nvar R = 1\n", {"kept"}},
  };
  writeFile(checkout + "/go.mod", "module example.com/owner/repo\n\ngo 1.19\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(checkout + "/repo.go", c.source);
    upstream u;
    u.repoDeps = {"kept"};
    StderrCapture capture;
    Status err = findDependencies(u, gopath, repo);
    capture.finish();
    EXPECT_TRUE(err.ok());
    EXPECT_EQ(u.repoDeps, c.repoDeps);
  }
}

// --------------------------------------------------------- stand-in toolchain

// Records each call (working directory, arguments, environment) in
// $HOME/calls and answers like a toolchain whose module imports
// example.com/dep/a and fmt.
const char* recordingGo = R"(#!/usr/bin/perl
use Cwd;
open(my $f, ">>", "$ENV{HOME}/calls") or die;
print $f "cwd=" . getcwd() . "\n";
print $f "args=" . join("|", @ARGV) . "\n";
print $f "env $_=$ENV{$_}\n" for sort keys %ENV;
close($f);
if ("@ARGV" eq "list std") { print "fmt\n"; }
elsif ($ARGV[3] =~ /^\{\{join/) { print "example.com/dep/a\nfmt\n\n\n"; }
else { print "example.com/owner/repo/cmd/x main\n"; }
)";

TEST_F(Toolchain, GoGetsOnlyTheTwelveVariables) {
  installStandIn(recordingGo);
  // Set but empty is not the same as unset: it must be passed on as "HTTP_PROXY=", while unset
  // names are left out entirely.
  ScopedEnv emptyProxy("HTTP_PROXY", "");
  ScopedEnv noProxy("no_proxy", "localhost");
  ScopedEnv gitProxy("GIT_PROXY_COMMAND", "/bin/false");
  // This and the next two are not among the twelve, so they must not show up in the recorded
  // calls, although go would act on them if they did.
  ScopedEnv goflags("GOFLAGS", "-mod=vendor");
  ScopedEnv goroot("GOPATH", "/nowhere");
  ScopedEnv pwd("PWD", "/somewhere");

  const std::string home = root + "/home";
  const std::string pathValue = std::getenv("PATH");
  const std::vector<std::string> expectedEnv = {"HOME=" + home, "PATH=" + pathValue, "HTTP_PROXY=", "no_proxy=localhost",
                                                "GIT_PROXY_COMMAND=/bin/false"};
  EXPECT_EQ(passthroughEnv(), expectedEnv);

  expectQueriesFindCmdXAndDepA();

  // The children get the twelve and GOWORK=off, so that no go.work above
  // the workspace chooses their modules; nothing else of the environment.
  std::vector<std::string> sortedEnv = expectedEnv;
  sortedEnv.push_back("GOWORK=off");
  // The script prints its variables sorted by name, so the expected lines need the same order;
  // bytewise, "no_proxy" comes after all the upper-case names.
  std::sort(sortedEnv.begin(), sortedEnv.end());
  std::string envLines;
  for (const auto& e : sortedEnv) envLines += "env " + e + "\n";
  // The standard library query does not depend on the checkout and runs in the test's own working
  // directory.
  const std::string toolDir = fs::current_path().string();
  // The escaped \\n is text that the template engine turns into a newline between imports, while
  // the plain \n is a real newline between the three groups.
  const std::string depsTemplate =
      "{{join .Imports \"\\n\"}}\n{{join .TestImports \"\\n\"}}\n{{join .XTestImports \"\\n\"}}";
  // Three calls exactly, in this order: main packages, dependencies, standard library. A retry
  // would add a fourth block and fail the comparison.
  EXPECT_EQ(readFile(home + "/calls"),
            "cwd=" + checkout + "\nargs=list|-e|-f|{{.ImportPath}} {{.Name}}|" + repo + "/...\n" + envLines +
                "cwd=" + checkout + "\nargs=list|-e|-f|" + depsTemplate + "|" + repo + "/...\n" + envLines +
                "cwd=" + toolDir + "\nargs=list|std\n" + envLines);
}

// One way for go to fail, with the complete log and the results that must still come out.
struct FailureCase {
  std::string name;
  std::optional<std::string> script;  // none: no go on PATH at all
  std::vector<std::string> log;       // "<go>" stands for the program's text form
  std::string firstMain;
  // A row that expects "kept" asserts that findDependencies left the list untouched.
  std::vector<std::string> repoDeps;
  std::string error;  // of findDependencies
};

TEST_F(Toolchain, FailedQueriesWarnRetryAndStillReadTheOutput) {
  // Fails with status 1 for "<repo>/..." and 2 for "<repo>"; what the retry
  // printed is used all the same.
  const std::string retrying = R"(#!/bin/sh
if [ "$#" -eq 2 ] && [ "$1" = list ] && [ "$2" = std ]; then
  echo fmt
  exit STD_STATUS
fi
for last; do :; done
echo "go: complaint about $last" >&2
case $last in */...) exit 1 ;; esac
case $4 in
  "{{join"*) printf 'github.com/dep/z\nfmt\n' ;;
  *) echo "example.com/owner/repo main" ;;
esac
exit 2
)";
  // Fills in the exit status of "go list std" on a copy of the script; 10 is the length of the
  // placeholder.
  auto withStd = [&](const std::string& status) {
    std::string s = retrying;
    s.replace(s.find("STD_STATUS"), 10, status);
    return s;
  };
  const std::string mainsArgs = R"("go" "list" "-e" "-f" "{{.ImportPath}} {{.Name}}")";
  const std::string depsArgs =
      R"("go" "list" "-e" "-f" "{{join .Imports \"\\n\"}}\n{{join .TestImports \"\\n\"}}\n{{join .XTestImports \"\\n\"}}")";
  const std::string retryLine = "Retrying without appending \"/...\" to repo";
  const std::string running = "findMains: Running <go> list -e -f {{.ImportPath}} {{.Name}} ";
  const std::string notFound = "exec: \"go\": executable file not found in $PATH";

  // Both queries fail twice, each time with the stand-in's complaint.
  const std::vector<std::string> bothAttemptsFailLog = {
      running + repo + "/... in " + checkout, "go: complaint about " + repo + "/...",
      "WARNING: In findMains: [" + mainsArgs + " \"" + repo + "/...\"]: exit status 1", retryLine,
      running + repo + " in " + checkout, "go: complaint about " + repo,
      "WARNING: In findMains: [" + mainsArgs + " \"" + repo + "\"]: exit status 2", "Determining dependencies",
      "go: complaint about " + repo + "/...",
      "WARNING: In findDependencies: [" + depsArgs + " \"" + repo + "/...\"]: exit status 1", retryLine,
      "go: complaint about " + repo,
      "WARNING: In findDependencies: [" + depsArgs + " \"" + repo + "\"]: exit status 2"};

  // In the first row the retry prints "github.com/dep/z" and "fmt", and "fmt" is then removed as
  // standard library. In the second that removal fails, so the error is returned, not logged, and
  // the list stays. In the third there is no output and thus nothing imported, so the standard
  // library is not queried and no error results.
  const std::vector<FailureCase> cases = {
      {"both attempts fail",
       withStd("0"),
       bothAttemptsFailLog,
       "example.com/owner/repo",
       {"github.com/dep/z"},
       ""},
      {"standard library query fails",
       withStd("1"),
       bothAttemptsFailLog,
       "example.com/owner/repo",
       {"kept"},
       "go list std: (args: [go list std]): exit status 1"},
      {"no go on the search path",
       std::nullopt,
       {running + repo + "/... in " + checkout,
        "WARNING: In findMains: [" + mainsArgs + " \"" + repo + "/...\"]: " + notFound, retryLine,
        running + repo + " in " + checkout, "WARNING: In findMains: [" + mainsArgs + " \"" + repo + "\"]: " + notFound,
        "Determining dependencies",
        "WARNING: In findDependencies: [" + depsArgs + " \"" + repo + "/...\"]: " + notFound, retryLine,
        "WARNING: In findDependencies: [" + depsArgs + " \"" + repo + "\"]: " + notFound},
       "",
       {"kept"},
       ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // When no program is found the log has only the bare name to show, so this stays "go" for the
    // row without a script.
    std::string goText = "go";
    if (c.script) {
      goText = installStandIn(*c.script);
    } else {
      // An empty directory as the whole search path guarantees that a go installed on the machine
      // is not found.
      const std::string empty = root + "/empty-bin";
      fs::create_directories(empty);
      path.emplace("PATH", empty);
    }
    upstream u;
    u.repoDeps = {"kept"};
    StderrCapture capture;
    // Failed attempts are only warned about, so findMains succeeds in all three rows.
    EXPECT_TRUE(findMains(u, gopath, repo).ok());
    Status depsErr = findDependencies(u, gopath, repo);
    std::vector<std::string> log = logLines(capture.finish());
    // Ends this row's PATH override before the next row installs its own.
    path.reset();

    std::vector<std::string> expectedLog = c.log;
    for (auto& line : expectedLog) {
      // The program's path depends on the scratch directory and is known only now; 4 is the length
      // of "<go>".
      if (auto at = line.find("<go>"); at != std::string::npos) line.replace(at, 4, goText);
    }
    EXPECT_EQ(log, expectedLog);
    EXPECT_EQ(u.firstMain, c.firstMain);
    EXPECT_EQ(u.repoDeps, c.repoDeps);
    // The message is read only from a failed status; success is compared as an empty string.
    EXPECT_EQ(!depsErr.ok() ? depsErr->message() : "", c.error);
  }
}

}  // namespace
}  // namespace quarnel
