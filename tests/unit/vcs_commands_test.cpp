/*
 * Runs the clone, checkout and tag-listing calls of platform/vcs.h against real git, or against a
 * script put first on PATH, and compares their status, stderr text and resulting files. The
 * helpers needed for that are defined here: one changes environment variables, one redirects fd 2,
 * and the fixture builds a scratch upstream through shell commands. Environment and fd 2 belong to
 * the whole process, so both helpers put the old state back on destruction. A Status tests true
 * when it holds an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vcs.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The name
  // is kept as a bare pointer and must outlive the object, as string literals do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was absent before is removed again, not left empty, since programs can tell
  // the two apart.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Collects everything written to fd 2 while it lives.
class StderrCapture {
 public:
  // Redirecting the descriptor, not just a C++ stream, also catches what child processes write to
  // the stderr they inherit. The original descriptor is saved first, as dup2 replaces it.
  StderrCapture() : file_(std::tmpfile()), saved_(dup(2)) { dup2(fileno(file_), 2); }
  ~StderrCapture() { restore(); }
  // Call it once per object, since it closes the file. Stderr is put back before reading, and the
  // rewind is needed because fd 2 shared the file's offset, which the writes left at the end.
  std::string finish() {
    restore();
    std::string text;
    std::rewind(file_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    std::fclose(file_);
    return text;
  }

 private:
  void restore() {
    // A negative saved_ means stderr is already back, which makes the destructor's call harmless
    // after finish().
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  FILE* file_;
  int saved_;
};

// A file that cannot be opened reads as "", so a missing checkout shows up as a content mismatch.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeExecutable(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is flushed and the file
  // is no longer open for writing when it is run.
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

// A scratch directory with an upstream repository: file.txt "one" at tag
// v1 (lightweight) and a/v2 (annotated), "two" on main, "three" on the
// branch topic/tags/y. Git runs with a private HOME and fixed dates.
class VcsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vcs-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    root = mkdtemp(tmpl.data());
    fs::create_directories(root + "/home");
    // Set before the first git command: a private HOME and no system configuration keep the
    // machine's git settings from changing the results.
    home.emplace("HOME", root + "/home");
    noSystem.emplace("GIT_CONFIG_NOSYSTEM", "1");
    // With the configuration hidden, commits and the annotated tag need their identity from the
    // environment.
    for (auto [name, value] : {std::pair{"GIT_AUTHOR_NAME", "Fixture"}, {"GIT_COMMITTER_NAME", "Fixture"},
                               {"GIT_AUTHOR_EMAIL", "f@example.invalid"}, {"GIT_COMMITTER_EMAIL", "f@example.invalid"},
                               {"GIT_AUTHOR_DATE", "@1700000000 +0000"}, {"GIT_COMMITTER_DATE", "@1700000000 +0000"}})
      identity.emplace_back(name, value);

    upstreamRepo = root + "/upstream";
    // Names the first branch explicitly, because the later checkout of main and the expected tag
    // list depend on it.
    sh("git -c init.defaultBranch=main init -q " + upstreamRepo);
    commit("one");
    // Both tags have to come before the next commit to point at "one".
    sh("git -C " + upstreamRepo + " tag v1");
    sh("git -C " + upstreamRepo + " tag -a -m v2 a/v2");
    sh("git -C " + upstreamRepo + " checkout -q -b topic/tags/y");
    commit("three");
    sh("git -C " + upstreamRepo + " checkout -q main");
    commit("two");
  }
  void TearDown() override { fs::remove_all(root); }

  // The command passes through the shell unquoted, so paths and texts put into it must not contain
  // spaces or shell characters.
  void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  // The text becomes both the file's content and the commit message, so it must be a single word.
  // Opening the stream truncates the file, which replaces the earlier content.
  void commit(const std::string& text) {
    std::ofstream(upstreamRepo + "/file.txt") << text << "\n";
    sh("git -C " + upstreamRepo + " add file.txt && git -C " + upstreamRepo + " commit -q -m " + text);
  }

  std::string root, upstreamRepo;
  // Optional, because the values depend on root, which is known only in SetUp.
  std::optional<ScopedEnv> home, noSystem;
  // A list never moves its elements as it grows. A vector could copy them and destroy the old
  // ones, whose destructors would undo the settings early.
  std::list<ScopedEnv> identity;
};

TEST_F(VcsCommands, CreateMakesTheParentsAndChecksOutTheRevision) {
  struct Case {
    std::string rev;
    std::string content;
  };
  const std::vector<Case> cases = {{"", "two\n"}, {"v1", "one\n"}, {"a/v2", "one\n"}, {"topic/tags/y", "three\n"}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.rev);
    // Neither the numbered directory nor its parents exist, so creating the parents is part of
    // what is tested.
    const std::string dir = root + "/ws" + std::to_string(i) + "/src/example.invalid/owner/repo";
    StderrCapture capture;
    Status err = c.rev.empty() ? vcsCreate(gitVcs(), dir, upstreamRepo)
                               : vcsCreateAtRevision(gitVcs(), dir, upstreamRepo, c.rev);
    EXPECT_EQ(capture.finish(), "") << "git's output is shown only on failure";
    ASSERT_FALSE(err) << err->message();
    EXPECT_EQ(readFile(dir + "/file.txt"), c.content);
  }
}

TEST_F(VcsCommands, FailureShowsTheCommandAndGitsOutput) {
  const std::string dir = root + "/ws/src/x";
  {
    StderrCapture capture;
    Status err = vcsCreate(gitVcs(), dir, root + "/missing");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "exit status 128");
    EXPECT_EQ(capture.finish(), "# cd .; git clone " + root + "/missing " + dir + "\n" +
                                    "fatal: repository '" + root + "/missing' does not exist\n");
  }
  {
    StderrCapture capture;
    // The clone into the same dir now works, so the report names the checkout and the directory it
    // ran in.
    Status err = vcsCreateAtRevision(gitVcs(), dir, upstreamRepo, "nope");
    ASSERT_TRUE(err);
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
  fs::create_directories(bin);
  // Unbuffered stdout keeps the PWD line ahead of "complaint". A checkout exits with 3, a clone
  // with "fail" in its URL with 4, and another clone with 0.
  writeExecutable(bin + "/git",
                  "#!/usr/bin/perl\n"
                  "$| = 1;\n"
                  "print \"PWD=$ENV{PWD} MARK=$ENV{QUARNEL_MARK} args=@ARGV\\n\";\n"
                  "print STDERR \"complaint\\n\";\n"
                  "exit($ARGV[0] eq 'checkout' ? 3 : $ARGV[1] =~ /fail/ ? 4 : 0);\n");
  // The script's directory goes first so that it is found before the real git.
  ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
  ScopedEnv mark("QUARNEL_MARK", "kept");
  ScopedEnv pwd("PWD", "/somewhere/else");
  const std::string dir = root + "/ws/src/y";

  StderrCapture cloneCapture;
  Status cloneErr = vcsCreate(gitVcs(), dir, "https://example.invalid/fail");
  EXPECT_EQ(cloneCapture.finish(), "# cd .; git clone https://example.invalid/fail " + dir + "\n" +
                                       "PWD=. MARK=kept args=clone https://example.invalid/fail " + dir + "\n" +
                                       "complaint\n");
  ASSERT_TRUE(cloneErr);
  EXPECT_EQ(cloneErr->message(), "exit status 4");

  // The scripted clone makes no directory, and the checkout needs one to run in.
  fs::create_directories(dir);
  StderrCapture checkoutCapture;
  Status checkoutErr = vcsCreateAtRevision(gitVcs(), dir, "https://example.invalid/ok", "v9");
  EXPECT_EQ(checkoutCapture.finish(), "# cd " + dir + "; git checkout v9\n" +
                                          "PWD=" + dir + " MARK=kept args=checkout v9\n" + "complaint\n");
  ASSERT_TRUE(checkoutErr);
  EXPECT_EQ(checkoutErr->message(), "exit status 3");
}

TEST_F(VcsCommands, MissingGitIsNamedWithTheHelpPage) {
  const std::string empty = root + "/empty-bin";
  fs::create_directories(empty);
  // Takes effect after SetUp, whose shell commands still needed the real PATH; TearDown runs no
  // git.
  ScopedEnv path("PATH", empty);
  StderrCapture capture;
  Status err = vcsCreate(gitVcs(), root + "/ws/src/z", upstreamRepo);
  EXPECT_EQ(capture.finish(), "go: missing Git command. See https://golang.org/s/gogetcmd\n");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "exec: \"git\": executable file not found in $PATH");
}

TEST_F(VcsCommands, RevisionsAndUrlsThatReadAsOptionsAreRefused) {
  const std::string dir = root + "/ws/src/opt";
  StderrCapture capture;
  Status badRev = vcsCreateAtRevision(gitVcs(), dir, upstreamRepo, "--orphan=x");
  Status badUrl = vcsCreate(gitVcs(), dir, "--upload-pack=touch /tmp/x");
  EXPECT_EQ(capture.finish(), "");
  ASSERT_TRUE(badRev);
  EXPECT_EQ(badRev->message(), "invalid revision \"--orphan=x\": must not begin with \"-\"");
  ASSERT_TRUE(badUrl);
  EXPECT_EQ(badUrl->message(), "invalid repository URL \"--upload-pack=touch /tmp/x\": must not begin with \"-\"");
  // Had the valid upstream been cloned before the revision was checked, dir would exist.
  EXPECT_FALSE(fs::exists(dir)) << "nothing was cloned";
}

TEST_F(VcsCommands, TagsListTagsAndDefaultRemoteBranches) {
  const std::string dir = root + "/clone";
  ASSERT_FALSE(vcsCreate(gitVcs(), dir, upstreamRepo));
  // Remote branches come before tags, as in the sorted full ref names, and lose their "origin/"
  // prefix.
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

TEST_F(VcsCommands, OtherSystemsListNoTags) {
  // Listing tags for this system is an empty success, even though root is not a Mercurial
  // repository.
  const VcsCmd hg{"Mercurial", "hg"};
  StderrCapture capture;
  auto tags = vcsTags(hg, root);
  EXPECT_EQ(capture.finish(), "");
  ASSERT_TRUE(tags.ok());
  EXPECT_TRUE(tags->empty());
}

}  // namespace
}  // namespace quarnel
