// The command line as a packager sees it: help and usage texts, the option
// parser's errors, the argument checks and their exit statuses. Every case
// here ends before anything is fetched from a repository.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "golden.h"
#include "quarnel_commit.h"
#include "testnet.h"

namespace {

// The directory is a macro supplied by the build. Wrapping it in std::string makes the + a string
// concatenation, which two plain literals would not allow.
std::string golden(const std::string& name) {
  return quarnel::test::readGoldenFile(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/" + name);
}

// Replaces from left to right and resumes the search behind the inserted text, so a replacement
// that contains the searched text is not replaced again. Doubling backslashes relies on this: a\b
// becomes a\\b and the loop ends. The searched text must not be empty, because an empty one is
// found at every position and the loop would never finish.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Expected at the start of standard error when the first argument is no known command word, or
// when there are no arguments. An error or -h then shows the general help, whereas after an
// explicit "pack" the usage of pack follows.
const std::string kDefaulting = "No command provided. Defaulting to 'pack' command...\n";
const std::string kExecuting = "Executing 'pack' command...\n";

// A function and not a constant, so the golden file is read while a test runs and not during
// static initialisation.
std::string help() { return golden("help.txt"); }
// The usage text names the program by the path it was started with, which differs between build
// trees. The golden file therefore holds @PROG@ in its place.
std::string packUsage() { return replaceAll(golden("pack_usage.txt"), "@PROG@", QUARNEL_BINARY); }

// The whole line for a refused import path. It ends right after the question mark, so the
// path@version case below, whose message goes on with a hint, has to spell out its text.
std::string verifying(const std::string& why) {
  return "Verifying arguments: " + why + " \u2014 did you specify a Go package import path?\n";
}

// One run and everything it must show. There is no field for standard output because runCases
// requires it to be empty in each case.
struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  // The complete standard error, compared as a whole. An extra warning or a missing line fails the
  // case.
  std::string err;
};

// Runs each case in turn. The checks are EXPECTs, so one failing case does not hide the following
// ones, and the trace names the case that failed. makeCwd is called anew for each case, so no case
// sees a directory that an earlier run has touched.
void runCases(const std::vector<Case>& cases, const std::function<std::string()>& makeCwd = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::RunOptions options;
    // Without a maker the working directory stays at the default of RunOptions. The test is needed
    // because calling an empty std::function throws.
    if (makeCwd) options.cwd = makeCwd();
    testnet::RunResult r = testnet::runQuarnel(c.args, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitStatus, c.status);
    // Help, usage and errors all belong on standard error, even when help was asked for and the
    // status is 0.
    EXPECT_EQ(r.out, "");
  }
}

// Asking for help ends with 0, leaving out the import path ends with 1. The two print the same
// text, so the status alone tells them apart. A help option also wins over an import path that
// follows it, as the last case shows.
TEST(Cli, HelpAndUsage) {
  REQUIRE_TESTNET();
  runCases({
      {"help", {"help"}, 0, help()},
      {"help ignores what follows", {"help", "pack", "-nope"}, 0, help()},
      {"no arguments", {}, 1, kDefaulting + help()},
      {"pack alone", {"pack"}, 1, kExecuting + packUsage()},
      {"pack with options only", {"pack", "-type", "lib", "-force_prerelease"}, 1, kExecuting + packUsage()},
      {"options only, no command word", {"-type=lib"}, 1, kDefaulting + help()},
      {"-h", {"-h"}, 0, kDefaulting + help()},
      {"-help", {"-help"}, 0, kDefaulting + help()},
      {"--help", {"--help"}, 0, kDefaulting + help()},
      {"pack -h", {"pack", "-h"}, 0, kExecuting + packUsage()},
      {"pack --h", {"pack", "--h"}, 0, kExecuting + packUsage()},
      {"pack -help after options", {"pack", "-type", "lib", "-help", "github.com/o/r"}, 0, kExecuting + packUsage()},
  });
}

// The version and the commit the binary was built from, on standard output
// alone; -version stays an option error of pack's.
TEST(Cli, VersionNamesTheCommit) {
  REQUIRE_TESTNET();
  const std::string commit = QUARNEL_COMMIT_TEXT;
  testnet::RunResult r = testnet::runQuarnel({"version"});
  // QUARNEL_VERSION must be a string literal, since it is joined to the one before it by the
  // compiler. With an empty commit the line is just the name and version, without the parentheses.
  EXPECT_EQ(r.out, "quarnel " QUARNEL_VERSION + (commit.empty() ? "" : " (git " + commit + ")") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  // A build from a git checkout must know its commit, while a source tree without .git may leave
  // it empty. Testing for existence alone also accepts a .git that is a file, as git makes it in a
  // linked worktree.
  if (std::filesystem::exists(std::string(QUARNEL_SOURCE_DIR) + "/.git")) {
    EXPECT_FALSE(commit.empty());
  }
  runCases({
      {"an argument", {"version", "x"}, 2, "quarnel version takes no arguments\n"},
      {"-version", {"-version"}, 2, kDefaulting + "flag provided but not defined: -version\n" + help()},
  });
}

// Errors of the option parser end with 2, unlike the refused arguments further down, which end
// with 1. Each prints one line of reason and then the help that fits the way pack was reached. The
// -Type case shows that option names are case-sensitive.
TEST(Cli, OptionErrors) {
  REQUIRE_TESTNET();
  runCases({
      {"invalid boolean", {"-force_prerelease=maybe", "github.com/o/r"}, 2,
       kDefaulting + "invalid boolean value \"maybe\" for -force_prerelease: parse error\n" + help()},
      {"invalid boolean after pack", {"pack", "-allow_unknown_hoster=yes", "github.com/o/r"}, 2,
       kExecuting + "invalid boolean value \"yes\" for -allow_unknown_hoster: parse error\n" + packUsage()},
      {"undefined", {"pack", "-Type=lib", "github.com/o/r"}, 2,
       kExecuting + "flag provided but not defined: -Type\n" + packUsage()},
      {"bad syntax", {"pack", "---type", "lib"}, 2, kExecuting + "bad flag syntax: ---type\n" + packUsage()},
      {"bad syntax with equals", {"pack", "-=lib"}, 2, kExecuting + "bad flag syntax: -=lib\n" + packUsage()},
      {"missing value", {"pack", "-type"}, 2, kExecuting + "flag needs an argument: -type\n" + packUsage()},
  });
}

// What a run prints and nothing more is prepared: help, usage and option
// errors compile no pattern. QUARNEL_COUNT_PATTERNS=1 adds the count as
// the last line of standard error; the rest is the run's own output.
TEST(Cli, HelpUsageAndOptionErrorsCompileNoPattern) {
  REQUIRE_TESTNET();
  const std::vector<std::vector<std::string>> runs = {
      {"help"}, {}, {"-h"}, {"pack", "-h"}, {"pack"}, {"deps", "-h"},
      {"-force_prerelease=maybe", "github.com/o/r"}, {"pack", "-Type=lib", "github.com/o/r"},
  };
  // Each command line runs twice, once plainly and once with counting switched on. The plain run
  // supplies the expected text, so no message needs repeating here and the count line is the sole
  // difference allowed.
  for (const auto& args : runs) {
    // The label holds at most the first two arguments. The empty list is handled first because
    // front() on it would be undefined.
    SCOPED_TRACE(args.empty() ? "no arguments" : args.front() + (args.size() > 1 ? " " + args[1] : ""));
    testnet::RunResult plain = testnet::runQuarnel(args);
    testnet::RunOptions counting;
    counting.env = {"QUARNEL_COUNT_PATTERNS=1"};
    testnet::RunResult counted = testnet::runQuarnel(args, counting);
    EXPECT_EQ(counted.err, plain.err + "patterns compiled: 0\n");
    EXPECT_EQ(counted.exitStatus, plain.exitStatus);
  }
  // The count is real: checking a github.com import path compiles its rule.
  testnet::RunOptions counting;
  counting.env = {"QUARNEL_COUNT_PATTERNS=1"};
  // This path lacks a repository and is refused, but only after it was matched, so the count is
  // above zero although the run stops at its argument check.
  testnet::RunResult checked = testnet::runQuarnel({"pack", "github.com/o"}, counting);
  // Both checks are needed. The first rules out a count of zero but would also pass if no count
  // were printed; the second demands the line and, through the leading line break, that it starts
  // a line of its own.
  EXPECT_EQ(checked.err.find("patterns compiled: 0"), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("\npatterns compiled: "), std::string::npos) << checked.err;
}

// Values that parse as options but make no sense end with 1 and a single reason, without usage
// text. Messages quote the value as typed: the type keeps its blanks, and the revision is refused
// for the "-" behind its two leading blanks. "Help" is no command word, so it is taken for an
// import path.
TEST(Cli, FatalArgumentChecks) {
  REQUIRE_TESTNET();
  runCases({
      {"type in other letter case", {"pack", "-type", "Library", "github.com/o/r"}, 1,
       kExecuting + "-type=\"Library\" not recognized, aborting\n"},
      {"unknown type quoted with its blanks", {"pack", "-type= bogus ", "github.com/o/r"}, 1,
       kExecuting + "-type=\" bogus \" not recognized, aborting\n"},
      {"revision that git would take for an option", {"pack", "-git_revision", "  --upload-pack=x", "github.com/o/r"},
       1, kExecuting + "-git_revision=\"  --upload-pack=x\" must not begin with \"-\", aborting\n"},
      {"command word in other letter case", {"Help"}, 1,
       kDefaulting + verifying("unrecognized import path \"Help\": import path does not begin with hostname")},
      {"upper-case scheme is kept", {"pack", "HTTPS://github.com/o/r"}, 1,
       kExecuting + verifying("invalid import path \"HTTPS://github.com/o/r\": invalid char ':'")},
      {"only the first of git:// and https:// goes", {"pack", "git://https://github.com/o/r"}, 1,
       kExecuting + verifying("invalid import path \"https://github.com/o/r\": invalid char ':'")},
      {"Go's path@version names the option to use", {"pack", "github.com/cli/cli@v2.40.0"}, 1,
       kExecuting + "Verifying arguments: invalid import path \"github.com/cli/cli@v2.40.0\": invalid char '@' "
                    "\u2014 did you specify a Go package import path? To package version v2.40.0, use "
                    "-git_revision=v2.40.0 github.com/cli/cli\n"},
      {"github path without repository", {"pack", "github.com/o"}, 1,
       kExecuting + verifying("invalid github.com import path \"github.com/o\"")},
      {"github repository with a vcs suffix", {"pack", "github.com/o/r.git"}, 1,
       kExecuting + verifying("invalid version control suffix in github.com/ path")},
      {"unknown hoster", {"pack", "example.org/team/tool.git"}, 1,
       kExecuting + "Cannot derive package name: unknown hoster \"example.org\". See -help output for "
                    "-allow_unknown_hoster\n"},
      {"unknown hoster needs the option for a program too", {"pack", "-type", "p", "example.org/team/tool.git"}, 1,
       kExecuting + "Cannot derive package name: unknown hoster \"example.org\". See -help output for "
                    "-allow_unknown_hoster\n"},
  });
}

// Outside input must not pick another host, path or git option: such import
// paths are refused before any request.
TEST(Cli, MalformedImportPathsAreRefusedBeforeAnyRequest) {
  REQUIRE_TESTNET();
  // The path as typed and the last part of the message. The common beginning is built in the loop.
  struct Bad {
    std::string path;
    std::string reason;
  };
  const std::vector<Bad> cases = {
      {"", "empty string"},
      {"github.com/o//r", "empty path element"},
      {"github.com/o/r/", "empty path element"},
      {"github.com/o/../../x", "leading dot in path element"},
      {"go.uber.org/./zap", "leading dot in path element"},
      {"-oProxyCommand", "leading dash in path element"},
      {"github.com/o/-r", "leading dash in path element"},
      {"user@evil.example/x", "invalid char '@'"},
      {"evil.example/x?y", "invalid char '?'"},
      {"evil.example/x#y", "invalid char '#'"},
      {"evil.example/%2e%2e", "invalid char '%'"},
      {"evil.example\\x", "invalid char '\\\\'"},
      {"evil.example/a b", "invalid char ' '"},
  };
  // Starts from an empty request log, so the check after the loop speaks for the runs of this test
  // alone.
  testnet::reset();
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.path);
    // The "--" ends the options. Without it, -oProxyCommand would fail in the option parser and
    // never reach the import path check.
    testnet::RunResult r = testnet::runQuarnel({"pack", "--", c.path});
    // The message shows the path in quoted form with backslashes doubled, so evil.example\x is
    // expected as "evil.example\\x". The reason for that case carries the doubled backslash
    // already.
    EXPECT_EQ(r.err, kExecuting + verifying("invalid import path \"" +
                                            replaceAll(c.path, "\\", "\\\\") + "\": " + c.reason));
    EXPECT_EQ(r.exitStatus, 1);
  }
  EXPECT_TRUE(testnet::requests().empty());
}

// A cwd holding a non-empty directory under the given name: the run stops at
// the last check, after everything this test looks at.
std::function<std::string()> blocked(const std::string& dirName) {
  // The name is captured by copy, so the returned function does not depend on how long the
  // caller's string lives.
  return [dirName] {
    std::string cwd = testnet::makeTempDir();
    // EXPECT and not ASSERT, because gtest's fatal checks can be used only in functions that
    // return void.
    EXPECT_EQ(mkdir((cwd + "/" + dirName).c_str(), 0755), 0);
    // This file is what makes the directory non-empty. Without it the run would report "already
    // exists", the message for an empty directory.
    testnet::writeFile(cwd + "/" + dirName + "/keep", "");
    return cwd;
  };
}

std::string nonEmpty(const std::string& dirName) {
  return "Output directory \"" + dirName + "\" exists and is non-empty, aborting\n";
}

TEST(Cli, ImportPathBecomesTheRepositoryRoot) {
  REQUIRE_TESTNET();
  const std::string root = "github.com/o/r";
  runCases(
      {
          {"all three schemes go", {"pack", "https://http://git://github.com/o/r"}, 1, kExecuting + nonEmpty("go-github-o-r")},
          {"options after the import path are ignored", {"pack", root, "-type", "Library"}, 1,
           kExecuting + nonEmpty("go-github-o-r")},
          {"subpackage", {"pack", "github.com/o/r/cmd/tool"}, 1,
           kExecuting +
               "Continuing with repository root \"github.com/o/r\" instead of specified import path "
               "\"github.com/o/r/cmd/tool\"\n" +
               nonEmpty("go-github-o-r")},
          {"subpackage after a scheme", {"-type=", "https://github.com/o/r/v2"}, 1,
           kDefaulting +
               "Continuing with repository root \"github.com/o/r\" instead of specified import path "
               "\"github.com/o/r/v2\"\n" +
               nonEmpty("go-github-o-r")},
          {"guess is a word too", {"pack", "-type", "guess", root}, 1, kExecuting + nonEmpty("go-github-o-r")},
      },
      blocked("go-github-o-r"));
  // The warning keeps the path as typed, while the package name is lower-cased and its underscore
  // turned into a dash: Some_Owner/Tool gives some-owner-tool.
  runCases({{"capital letters", {"pack", "github.com/Some_Owner/Tool"}, 1,
             kExecuting +
                 "WARNING: Go package names are case-sensitive. Did you really mean \"github.com/Some_Owner/Tool\" "
                 "instead of \"github.com/some_owner/tool\"?\n" +
                 nonEmpty("go-github-some-owner-tool")}},
           blocked("go-github-some-owner-tool"));
}

// The host example.org gives "example" in the package name, because its public suffix is stripped.
// For an unknown host the .git stays part of the name.
TEST(Cli, UnknownHosterWithTheOption) {
  REQUIRE_TESTNET();
  const std::string warn = "WARNING: Using \"example\" as canonical hostname for \"example.org\". If that is not "
                           "okay, please file a bug against " QUARNEL_BINARY ".\n";
  const std::string path = "example.org/team/tool.git";
  // The library name is derived in every run, the source name once more for
  // an explicit library-kind type.
  runCases({{"guessed type", {"pack", "-allow_unknown_hoster", path}, 1,
             kExecuting + warn + nonEmpty("go-example-team-tool.git")}},
           blocked("go-example-team-tool.git"));
  // The directory holds an obstacle under either name, so the message reveals which name was
  // tested: l+p is stopped by the library name, p+l by the program name. Tool_X also becomes
  // tool-x on the way.
  runCases({{"library", {"pack", "-allow_unknown_hoster", "-type", "l+p", path}, 1,
             kExecuting + warn + warn + "Output directory \"go-example-team-tool.git\" already exists, aborting\n"},
            {"program", {"pack", "-allow_unknown_hoster", "-type", "p+l", "-program_package_name", "Tool_X", path}, 1,
             kExecuting + warn + "Output directory \"tool-x\" already exists, aborting\n"}},
           [] {
             std::string cwd = testnet::makeTempDir();
             EXPECT_EQ(mkdir((cwd + "/go-example-team-tool.git").c_str(), 0755), 0);
             testnet::writeFile(cwd + "/tool-x", "");
             return cwd;
           });
  // Here the host itself is the public suffix. Stripping it would leave nothing, so the whole host
  // goes into the package name.
  runCases({{"host that is a public suffix", {"pack", "-allow_unknown_hoster", "github.io/x.git"}, 1,
             kExecuting +
                 "WARNING: Cannot strip suffix \"github.io\" from \"github.io\" (too short), using \"github.io\" as "
                 "hostname.\n" +
                 nonEmpty("go-github.io-x.git")}},
           blocked("go-github.io-x.git"));
}

TEST(Cli, PackageDirectoryChecks) {
  REQUIRE_TESTNET();
  const std::string path = "github.com/o/r";
  // Builds a maker for runCases: a fresh directory in which the given function puts something at
  // go-github-o-r, the name derived from the path above.
  auto cwdWith = [](const std::function<void(const std::string&)>& make) {
    return [make] {
      std::string cwd = testnet::makeTempDir();
      make(cwd + "/go-github-o-r");
      return cwd;
    };
  };
  auto emptyDir = [](const std::string& p) { EXPECT_EQ(mkdir(p.c_str(), 0755), 0); };
  runCases({{"a file", {"pack", path}, 1, kExecuting + "\"go-github-o-r\" exists but is not a directory\n"}},
           cwdWith([](const std::string& p) { testnet::writeFile(p, "x"); }));
  // The link points to its own name, so resolving it fails. A stat error other than a missing file
  // must stop the run and not count as a free name.
  runCases({{"a link loop", {"pack", path}, 1,
             kExecuting + "Failed to stat \"go-github-o-r\": stat go-github-o-r: too many levels of symbolic links\n"}},
           cwdWith([](const std::string& p) { EXPECT_EQ(symlink("go-github-o-r", p.c_str()), 0); }));
  // Surrounding white space does not change a type word, including the no-break space and the
  // ideographic space, so these runs behave like an explicit type.
  runCases({{"an empty directory, explicit type", {"pack", "-type", "library", path}, 1,
             kExecuting + "Output directory \"go-github-o-r\" already exists, aborting\n"},
            {"any type word counts, trimmed", {"pack", "-type", " dev\t", path}, 1,
             kExecuting + "Output directory \"go-github-o-r\" already exists, aborting\n"},
            {"Unicode white space is trimmed too", {"pack", "-type", "\u00a0both\u3000\n", path}, 1,
             kExecuting + "Output directory \"go-github-o-r\" already exists, aborting\n"}},
           cwdWith(emptyDir));
  // With an explicit program type the name tested is "tool", and a plain file there counts as
  // already existing. The guessed type above reports a file as not being a directory.
  runCases({{"the program name is tested for a program", {"pack", "-type", "prog", "github.com/o/tool"}, 1,
             kExecuting + "Output directory \"tool\" already exists, aborting\n"}},
           [] {
             std::string cwd = testnet::makeTempDir();
             testnet::writeFile(cwd + "/tool", "");
             return cwd;
           });
}

// An empty directory under the library name is refused for a guessed type
// as for an explicit one, before anything is fetched: the run could never
// make its package directory there.
TEST(Cli, EmptyPackageDirectoryIsRefusedForAGuessedTypeToo) {
  REQUIRE_TESTNET();
  testnet::reset();
  testnet::RunOptions options;
  options.cwd = testnet::makeTempDir();
  // ASSERT, because without the directory nothing would stop the run before it fetches.
  ASSERT_EQ(mkdir((options.cwd + "/go-github-o-r").c_str(), 0755), 0);
  testnet::RunResult r = testnet::runQuarnel({"pack", "github.com/o/r"}, options);
  EXPECT_EQ(r.err, kExecuting + "Output directory \"go-github-o-r\" already exists, aborting\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(testnet::requests().empty()) << "nothing fetched";
  // The slash marks a directory in the listing. The packager's own empty directory must still be
  // there, with nothing added beside it.
  EXPECT_EQ(r.files(), std::vector<std::string>{"go-github-o-r/"});
}

}  // namespace
