/*
 * Checks how repositories are cloned, put at a revision and asked for their refs. Real git runs on
 * a local upstream that is built afresh for each fixture test, or a small script takes git's place
 * on PATH where its environment and output matter. The calls hand back a status or result with an
 * error message, while the command line and git's output go to stderr, so a StderrCapture is
 * opened before a call and finished after it to compare the exact text. Silence is checked as
 * strictly as output: successful creations, refused arguments and remote listings must print
 * nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/net_timeouts.h"
#include "vcs/vcs.h"
#include "test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::ScopedEnv;
using test::StderrCapture;

// A scratch directory with an upstream repository: file.txt "one" at tag
// v1 (lightweight) and a/v2 (annotated), "two" on main, "three" on the
// branch topic/tags/y. Git runs with a private HOME and fixed dates.
class VcsCommands : public ::testing::Test {
 protected:
  // Both tags are made while "one" is the newest commit and the branch leaves from there, so v1
  // and a/v2 hold "one" and "three" sits on top of it. Returning to main before the last commit
  // puts "two" there and leaves main as the upstream's HEAD, which a clone without a revision
  // checks out.
  void SetUp() override {
    upstreamRepo = fx.newRepo("upstream");
    commit("one");
    fx.git(upstreamRepo, {"tag", "v1"});
    fx.git(upstreamRepo, {"tag", "-a", "-m", "v2", "a/v2"});
    fx.git(upstreamRepo, {"checkout", "-q", "-b", "topic/tags/y"});
    commit("three");
    fx.git(upstreamRepo, {"checkout", "-q", "main"});
    commit("two");
    // A fatal failure in SetUp keeps the test body from running on a half-built upstream.
    ASSERT_FALSE(HasFailure()) << "the fixture could not be built";
  }

  void commit(const std::string& text) { fx.commitFile(upstreamRepo, "file.txt", text + "\n", text); }

  // Must stay the first member: gitHome and root are initialised from it, and members are built in
  // declaration order.
  test::GitFixtures fx{"vcs-test", 1700000000};
  test::GitHome gitHome{fx.home};
  const std::string root = fx.root;
  std::string upstreamRepo;
};

TEST_F(VcsCommands, CreateMakesTheParentsAndChecksOutTheRevision) {
  struct Case {
    std::string rev;
    std::string content;
  };
  // The empty revision selects vcsCreate and so yields main's "two". In a fresh clone topic/tags/y
  // exists just as origin/topic/tags/y, so that case also relies on git checkout making a local
  // branch from the remote one.
  const std::vector<Case> cases = {{"", "two\n"}, {"v1", "one\n"}, {"a/v2", "one\n"}, {"topic/tags/y", "three\n"}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.rev);
    // The index gives each case a directory whose parents do not exist yet; with a shared one, the
    // second clone would meet a filled directory.
    const std::string dir = root + "/ws" + std::to_string(i) + "/src/example.invalid/owner/repo";
    StderrCapture capture;
    Status err = c.rev.empty() ? vcsCreate(gitVcs(), dir, upstreamRepo)
                               : vcsCreateAtRevision(gitVcs(), dir, upstreamRepo, c.rev);
    EXPECT_EQ(capture.finish(), "") << "git's output is shown only on failure";
    ASSERT_TRUE(err.ok()) << err->message();
    EXPECT_EQ(readFile(dir + "/file.txt"), c.content);
  }
}

TEST_F(VcsCommands, FailureShowsTheCommandAndGitsOutput) {
  const std::string dir = root + "/ws/src/x";
  {
    StderrCapture capture;
    Status err = vcsCreate(gitVcs(), dir, root + "/missing");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err->message(), "exit status 128");
    // The clone is shown with "cd ." because it has no checkout to run in yet; the target
    // directory is an argument instead.
    EXPECT_EQ(capture.finish(), "# cd .; git clone " + root + "/missing " + dir + "\n" +
                                    "fatal: repository '" + root + "/missing' does not exist\n");
  }
  {
    StderrCapture capture;
    // Uses the same dir as the failed clone, which must therefore have left nothing in the way.
    // This time the clone succeeds silently and the checkout alone is reported.
    Status err = vcsCreateAtRevision(gitVcs(), dir, upstreamRepo, "nope");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err->message(), "exit status 1");
    EXPECT_EQ(capture.finish(), "# cd " + dir + "; git checkout nope\n" +
                                    "error: pathspec 'nope' did not match any file(s) known to git\n");
    EXPECT_TRUE(fs::exists(dir + "/.git")) << "the clone before the checkout stays";
  }
}

// A stand-in git shows what it was given: working directory (PWD), the
// arguments, an inherited variable, and output on both streams.
TEST_F(VcsCommands, GitGetsTheToolsEnvironmentWithPwdAndItsOutputIsMerged) {
  const std::string bin = root + "/bin";
  // Setting $| flushes stdout at each print; otherwise the PWD line would stay buffered until exit
  // and land after "complaint" in the merged output. The exit code tells the steps apart: 3 for a
  // checkout, 4 for a clone whose URL contains "fail", 0 for other clones.
  test::writeExecutable(bin + "/git",
                  "#!/usr/bin/perl\n"
                  "$| = 1;\n"
                  "print \"PWD=$ENV{PWD} MARK=$ENV{QUARNEL_MARK} args=@ARGV\\n\";\n"
                  "print STDERR \"complaint\\n\";\n"
                  "exit($ARGV[0] eq 'checkout' ? 3 : $ARGV[1] =~ /fail/ ? 4 : 0);\n");
  ScopedEnv path("PATH", test::pathWith(bin));
  ScopedEnv mark("QUARNEL_MARK", "kept");
  // A value that matches neither expected directory, so an inherited PWD would show up in the
  // output instead of "." or dir.
  ScopedEnv pwd("PWD", "/somewhere/else");
  const std::string dir = root + "/ws/src/y";

  StderrCapture cloneCapture;
  Status cloneErr = vcsCreate(gitVcs(), dir, "https://example.invalid/fail");
  EXPECT_EQ(cloneCapture.finish(), "# cd .; git clone https://example.invalid/fail " + dir + "\n" +
                                       "PWD=. MARK=kept args=clone https://example.invalid/fail " + dir + "\n" +
                                       "complaint\n");
  ASSERT_FALSE(cloneErr.ok());
  EXPECT_EQ(cloneErr->message(), "exit status 4");

  // The script's clone creates nothing, so the directory that the checkout runs in has to be made
  // here.
  fs::create_directories(dir);
  StderrCapture checkoutCapture;
  // This URL lacks "fail", so the clone exits with 0 and its output must be dropped; the checkout
  // then exits with 3 and is the one shown.
  Status checkoutErr = vcsCreateAtRevision(gitVcs(), dir, "https://example.invalid/ok", "v9");
  EXPECT_EQ(checkoutCapture.finish(), "# cd " + dir + "; git checkout v9\n" +
                                          "PWD=" + dir + " MARK=kept args=checkout v9\n" + "complaint\n");
  ASSERT_FALSE(checkoutErr.ok());
  EXPECT_EQ(checkoutErr->message(), "exit status 3");
}

// A clone from a server that stops answering must end: git gets the tool's
// stall limit (60 s without QUARNEL_HTTP_TIMEOUT), unless the environment
// already sets a limit of git's own.
TEST_F(VcsCommands, GitGetsAStallLimitUnlessTheEnvironmentSetsOne) {
  const std::string bin = root + "/bin";
  // The form ${NAME-unset} prints "unset" for an absent variable but not for an empty one. The
  // script exits with 1 because its output would not be shown on success.
  test::writeExecutable(bin + "/git",
                        "#!/bin/sh\n"
                        "echo \"limit=${GIT_HTTP_LOW_SPEED_LIMIT-unset} time=${GIT_HTTP_LOW_SPEED_TIME-unset}\"\n"
                        "exit 1\n");
  ScopedEnv path("PATH", test::pathWith(bin));
  ScopedEnv unsetLimit("GIT_HTTP_LOW_SPEED_LIMIT", std::nullopt);
  struct Case {
    std::optional<std::string> ownTime;
    std::string seen;
  };
  // The limit is the tool's own stall limit, read once a process (another
  // test may have set QUARNEL_HTTP_TIMEOUT before this one ran).
  const std::string ownLimit = "limit=1 time=" + std::to_string(netTimeouts().stallSeconds);
  // With neither variable set, git sees both of the tool's values. With a time of 600 already set,
  // the limit stays unset too: the tool adds nothing to a setting of the user's.
  for (const Case& c : std::vector<Case>{{std::nullopt, ownLimit}, {"600", "limit=unset time=600"}}) {
    ScopedEnv time("GIT_HTTP_LOW_SPEED_TIME", c.ownTime);
    const std::string dir = root + "/ws/src/z";
    StderrCapture capture;
    Status err = vcsCreate(gitVcs(), dir, "https://example.invalid/r");
    EXPECT_EQ(capture.finish(), "# cd .; git clone https://example.invalid/r " + dir + "\n" + c.seen + "\n");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err->message(), "exit status 1");
  }
}

TEST_F(VcsCommands, MissingGitIsNamedWithTheHelpPage) {
  const std::string empty = root + "/empty-bin";
  fs::create_directories(empty);
  // The fixture has already run its own git commands by now, so hiding git affects just the call
  // under test. No "# cd" line is expected, since no command could be started.
  ScopedEnv path("PATH", empty);
  StderrCapture capture;
  Status err = vcsCreate(gitVcs(), root + "/ws/src/z", upstreamRepo);
  EXPECT_EQ(capture.finish(), "go: missing Git command. See https://golang.org/s/gogetcmd\n");
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err->message(), "exec: \"git\": executable file not found in $PATH");
}

TEST_F(VcsCommands, RevisionsAndUrlsThatReadAsOptionsAreRefused) {
  const std::string dir = root + "/ws/src/opt";
  StderrCapture capture;
  // The upstream is valid, so a clone would succeed and leave dir behind. Its absence at the end
  // shows that the revision is checked before cloning, not just before the checkout.
  Status badRev = vcsCreateAtRevision(gitVcs(), dir, upstreamRepo, "--orphan=x");
  Status badUrl = vcsCreate(gitVcs(), dir, "--upload-pack=touch /tmp/x");
  EXPECT_EQ(capture.finish(), "");
  ASSERT_FALSE(badRev.ok());
  EXPECT_EQ(badRev->message(), "invalid revision \"--orphan=x\": must not begin with \"-\"");
  ASSERT_FALSE(badUrl.ok());
  EXPECT_EQ(badUrl->message(), "invalid repository URL \"--upload-pack=touch /tmp/x\": must not begin with \"-\"");
  EXPECT_FALSE(fs::exists(dir)) << "nothing was cloned";
}

TEST_F(VcsCommands, TagsListTagsAndDefaultRemoteBranches) {
  const std::string dir = root + "/clone";
  ASSERT_TRUE(vcsCreate(gitVcs(), dir, upstreamRepo).ok());
  // The names follow the order of the full refs: refs/remotes/origin/ gives HEAD, main and
  // topic/tags/y, then refs/tags/ gives a/v2 and v1.
  auto tags = vcsTags(gitVcs(), dir);
  ASSERT_TRUE(tags.ok()) << tags.error().message();
  // refs/heads/main holds neither word; "origin/" comes first in the branch.
  EXPECT_EQ(*tags, (std::vector<std::string>{"HEAD", "main", "topic/tags/y", "a/v2", "v1"}));

  const std::string plain = root + "/not-a-repo";
  fs::create_directories(plain);
  StderrCapture capture;
  auto failed = vcsTags(gitVcs(), plain);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "exit status 128");
  EXPECT_EQ(capture.finish(), "# cd " + plain + "; git show-ref\n" +
                                  "fatal: not a git repository (or any of the parent directories): .git\n");
}

TEST_F(VcsCommands, RemoteTagsWithoutACheckout) {
  // The output keeps its final newline, which is why one is added to the found head in the
  // comparison below.
  const std::string head = fx.git(upstreamRepo, {"rev-parse", "main"});
  StderrCapture capture;
  auto tags = vcsRemoteTags(gitVcs(), upstreamRepo, false);
  auto withHead = vcsRemoteTags(gitVcs(), upstreamRepo, true);
  auto missing = vcsRemoteTags(gitVcs(), root + "/missing", false);
  EXPECT_EQ(capture.finish(), "") << "nothing shown: a failure is the caller's to report";
  // Asking for the head must not change the tag list. The annotated a/v2 is also listed by git as
  // a/v2^{}, the commit it points to, and that second entry must not appear.
  for (const auto* found : {&tags, &withHead}) {
    ASSERT_TRUE(found->ok()) << found->error().message();
    std::vector<std::string> names;
    for (const auto& ref : (*found)->tags) names.push_back(ref.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a/v2", "v1"})) << "no branches, no peeled entries";
  }
  EXPECT_EQ(tags->head, "");
  EXPECT_EQ(withHead->head + "\n", head);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "git ls-remote: '" + root + "/missing' does not appear to be a git repository");
  EXPECT_EQ(vcsRemoteTags(gitVcs(), "-uhttps://x", false).error().message(),
            "invalid repository URL \"-uhttps://x\": must not begin with \"-\"");
}

TEST(RemoteRefs, ParsesLsRemoteLines) {
  // Five lines give three refs: the ^{} entry and the line without a tab are dropped. Tags lose
  // "refs/tags/", while a branch keeps its full name, so refs/heads/main cannot be taken for a tag
  // called main.
  auto refs = parseRemoteRefs(
      "1111\tHEAD\n2222\trefs/tags/v1.0.0\n3333\trefs/tags/v1.0.0^{}\nno tab here\n4444\trefs/heads/main\n");
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].name, "HEAD");
  EXPECT_EQ(refs[1].name, "v1.0.0");
  EXPECT_EQ(refs[1].hash, "2222");
  EXPECT_EQ(refs[2].name, "refs/heads/main");
}

TEST_F(VcsCommands, OtherSystemsListNoTags) {
  // The scratch root is no Mercurial repository, yet the call must succeed with an empty list
  // instead of an error.
  const VcsCmd hg{"Mercurial", "hg"};
  StderrCapture capture;
  auto tags = vcsTags(hg, root);
  EXPECT_EQ(capture.finish(), "");
  ASSERT_TRUE(tags.ok());
  EXPECT_TRUE(tags->empty());
}

}  // namespace
}  // namespace quarnel
