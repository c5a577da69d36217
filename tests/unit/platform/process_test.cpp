/*
 * Runs real child processes, largely short /bin/sh scripts, to check runCommand, runPipeline,
 * lookPath and commandText. Several tests walk a table that pairs a command with the exact error
 * text or output it must give. A child's failure comes back as a value in the result's error,
 * beside the output captured, so success is checked before a message is read. Tests that change
 * the environment, the working directory or the log sink confine the change to a small scope.
 */
#include "platform/process.h"

#include "platform/fs.h"
#include "platform/log.h"
#include "test_support.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace quarnel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Command shell(const std::string& script) { return Command{"/bin/sh", {"-c", script}, "", std::nullopt}; }

using test::ScopedEnv;

// In a script $$ is the pid of the shell itself, so kill ends the very child that runCommand waits
// for, and the error must name the signal instead of an exit status.
TEST(RunCommand, ReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {"exit 0", ""},
      {"exit 3", "exit status 3"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -INT $$", "signal: interrupt"},
      {"kill -PIPE $$", "signal: broken pipe"},
  };
  for (const auto& c : cases) {
    ProcessResult r = runCommand(shell(c.script));
    EXPECT_EQ(!r.error.ok() ? r.error->message() : "", c.error) << c.script;
  }
}

TEST(RunCommand, SeparatesOrMergesTheStreams) {
  struct Case {
    std::string name;
    StdoutMode stdoutMode;
    StderrMode stderrMode;
    std::string stdoutText, stderrText;
  };
  // The script writes out1, err1, out2 in that order. Merged, both streams share one destination,
  // so err1 must land between the other two; captured apart, only the order within each stream is
  // left.
  const std::vector<Case> cases = {
      {"separate", StdoutMode::capture, StderrMode::capture, "out1out2", "err1"},
      {"merged", StdoutMode::capture, StderrMode::mergeIntoStdout, "out1err1out2", ""},
      {"discarded", StdoutMode::discard, StderrMode::capture, "", "err1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command command = shell("printf out1; printf err1 >&2; printf out2");
    command.stdoutMode = c.stdoutMode;
    command.stderrMode = c.stderrMode;
    ProcessResult r = runCommand(command);
    ASSERT_TRUE(r.error.ok());
    EXPECT_EQ(r.stdoutText, c.stdoutText);
    EXPECT_EQ(r.stderrText, c.stderrText);
  }
}

TEST(RunCommand, KeepsOutputOfAFailedChild) {
  ProcessResult r = runCommand(shell("echo partial; echo complaint >&2; exit 2"));
  ASSERT_FALSE(r.error.ok());
  EXPECT_EQ(r.error->message(), "exit status 2");
  EXPECT_EQ(r.stdoutText, "partial\n");
  EXPECT_EQ(r.stderrText, "complaint\n");
}

TEST(RunCommand, ReadsLargeOutputOnBothStreamsWithoutBlocking) {
  // Standard error is filled first, far beyond a pipe's buffer: a reader
  // that waited for standard output to end first would hang here.
  ProcessResult r = runCommand(shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr '\\0' o"));
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.stderrText, std::string(3000000, 'e'));
  EXPECT_EQ(r.stdoutText, std::string(2000000, 'o'));
}

TEST(RunCommand, StandardInputIsEmpty) {
  // wc counts until its input ends, so printing 0 shows that the child meets end of file at once
  // and does not wait for a terminal.
  ProcessResult r = runCommand(shell("wc -c"));
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.stdoutText, "0\n");
}

TEST(RunCommand, NoDescriptorOfTheToolReachesTheChild) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Were one of 0, 1 and 2 free, open would return it, and the child has those anyway, so a leak
  // would go unnoticed. The check also stops on a failed open, which gives -1.
  ASSERT_GE(leaky, 3);
  ProcessResult r = runCommand(Command{"ls", {"/proc/self/fd"}, "", std::nullopt});
  ::close(leaky);
  ASSERT_TRUE(r.error.ok());
  // 0, 1, 2 and the directory ls itself opens to list the descriptors.
  EXPECT_EQ(r.stdoutText, "0\n1\n2\n3\n");
}

TEST(RunCommand, RunsInTheGivenDirectoryWithTheGivenEnvironment) {
  // ${HOME-unset} gives the word unset only if HOME does not exist, so the second bracket proves
  // that the given list replaces the environment instead of adding to it.
  Command c = shell("pwd; echo \"[$ONLY]\" \"[${HOME-unset}]\"");
  c.dir = "/usr/share";
  c.env = std::vector<std::string>{"ONLY=one value"};
  ProcessResult r = runCommand(c);
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.stdoutText, "/usr/share\n[one value] [unset]\n");
}

TEST(RunCommand, InheritsTheEnvironmentWhenNoneIsGiven) {
  // The result is built before the lambda's local is destroyed, so the child runs entirely within
  // the lifetime of the ScopedEnv.
  ProcessResult r = [] {
    ScopedEnv inherited("QUARNEL_PROCESS_TEST", "inherited");
    return runCommand(shell("echo $QUARNEL_PROCESS_TEST"));
  }();
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.stdoutText, "inherited\n");
}

TEST(RunCommand, ArgumentsReachTheChildAsTheyAre) {
  // No shell sits between the tool and the child: patterns, quotes and
  // blanks stay one word each.
  ProcessResult r = runCommand(Command{"printf", {"[%s]", "*/v*", "a b", "'q'", "$HOME", ""}, "", std::nullopt});
  ASSERT_TRUE(r.error.ok());
  // printf applies its format again for each further argument, so each pair of brackets is one
  // argument as the child received it; the last pair shows that an empty argument is not dropped.
  EXPECT_EQ(r.stdoutText, "[*/v*][a b]['q'][$HOME][]");
}

TEST(RunCommand, FailsToStartWithAnErrorThatSaysWhy) {
  struct Case {
    Command command;
    std::string error;
  };
  // A failure to start uses the same error field as a bad exit. In the last row /bin/sh itself
  // exists, so the message must blame the directory and not the program.
  const std::vector<Case> cases = {
      {Command{"quarnel-no-such-program", {}, "", std::nullopt},
       "exec: \"quarnel-no-such-program\": executable file not found in $PATH"},
      {Command{"/nonexistent/prog", {}, "", std::nullopt},
       "exec: \"/nonexistent/prog\": stat /nonexistent/prog: no such file or directory"},
      {Command{"/usr", {}, "", std::nullopt}, "exec: \"/usr\": is a directory"},
      {Command{"/bin/sh", {"-c", "true"}, "/nonexistent-dir", std::nullopt},
       "chdir /nonexistent-dir: no such file or directory"},
  };
  for (const auto& c : cases) {
    ProcessResult r = runCommand(c.command);
    ASSERT_FALSE(r.error.ok()) << c.error;
    EXPECT_EQ(r.error->message(), c.error);
  }
}

TEST(RunPipeline, HandsTheFirstOutputToTheSecondAndReportsEachEnd) {
  struct Case {
    std::string name;
    std::string first, second;
    std::string firstError, secondError;  // empty: success
    std::string out;                      // the second's standard output
  };
  // exec puts the tool in the shell's place, so SIGPIPE strikes the direct child and is reported
  // as a signal, not as a status from a shell in between. That needs the default action for
  // SIGPIPE in the child; if it were ignored, yes would get a write error and exit with a status.
  // seq 1 300000 writes 1988895 bytes, far more than the 65536 of a default Linux pipe, so it
  // cannot finish when the second reads nothing.
  const std::vector<Case> cases = {
      // Far beyond a pipe's buffer, and nothing of it lost or reordered.
      {"whole stream", "exec seq 1 300000", "sha256sum", "", "",
       "a036031249164ec858e23450a91585ae7dcb73d481105832ca33813da893233f  -\n"},
      {"first fails after writing", "echo part; exit 3", "cat", "exit status 3", "", "part\n"},
      {"second ends early", "exec yes", "head -c 5", "signal: broken pipe", "", "y\ny\ny"},
      {"second fails", "exec seq 1 300000", "exit 4", "signal: broken pipe", "exit status 4", ""},
      {"second reads nothing", "exit 0", "wc -c", "", "", "0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command second = shell(c.second);
    PipelineResult r = runPipeline(shell(c.first), second);
    EXPECT_EQ(!r.first.error.ok() ? r.first.error->message() : "", c.firstError);
    EXPECT_EQ(!r.second.error.ok() ? r.second.error->message() : "", c.secondError);
    EXPECT_EQ(r.second.stdoutText, c.out);
  }
}

TEST(RunPipeline, ReadsBothChildrensErrorStreamsAtOnce) {
  // The second fills its standard error far beyond a pipe's buffer before
  // it reads the pipe, which the first fills beyond its buffer too: one
  // child waited for after the other would hang here.
  Command first = shell("head -c 3000000 /dev/zero | tr '\\0' a >&2; exec seq 1 300000");
  first.stderrMode = StderrMode::capture;
  Command second = shell("head -c 2000000 /dev/zero | tr '\\0' b >&2; exec wc -l");
  second.stderrMode = StderrMode::capture;
  PipelineResult r = runPipeline(first, second);
  ASSERT_TRUE(r.first.error.ok());
  ASSERT_TRUE(r.second.error.ok());
  EXPECT_EQ(r.first.stderrText, std::string(3000000, 'a'));
  EXPECT_EQ(r.second.stderrText, std::string(2000000, 'b'));
  EXPECT_EQ(r.second.stdoutText, "300000\n");
}

TEST(RunPipeline, ASecondThatCannotStartLeavesTheFirstAClosedPipe) {
  // yes never stops by itself, so the call can return only if the pipe's reading end is closed
  // once the second fails to start. The first then dies of SIGPIPE, and both errors are reported.
  PipelineResult r = runPipeline(shell("exec yes"), Command{"no-such-program-here", {}, "", std::nullopt});
  ASSERT_FALSE(r.second.error.ok());
  EXPECT_EQ(r.second.error->message(), "exec: \"no-such-program-here\": executable file not found in $PATH");
  ASSERT_FALSE(r.first.error.ok());
  EXPECT_EQ(r.first.error->message(), "signal: broken pipe");
}

TEST(RunPipeline, NeitherChildGetsAnotherDescriptor) {
  // cat returns only at the end of its input, which needs every copy of the pipe's writing end
  // closed; one left open in the second child would make cat wait for itself.
  PipelineResult r = runPipeline(Command{"ls", {"/proc/self/fd"}, "", std::nullopt},
                                 shell("cat; exec ls /proc/self/fd"));
  ASSERT_TRUE(r.first.error.ok());
  ASSERT_TRUE(r.second.error.ok());
  // The first's listing through the pipe, then the second's own: 0, 1, 2
  // and the directory ls opens, nothing more (no end of the pipe either).
  EXPECT_EQ(r.second.stdoutText, "0\n1\n2\n3\n0\n1\n2\n3\n");
}

TEST(LookPath, SearchesTheToolsPathInOrder) {
  // mkdtemp writes the real name over the X characters, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/quarnel-lookpath-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  for (const char* d : {"/a", "/b", "/c"}) ASSERT_EQ(::mkdir((root + d).c_str(), 0755), 0);
  auto makeFile = [](const std::string& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
  };
  makeFile(root + "/a/tool", 0644);  // not executable: passed over
  ASSERT_EQ(::mkdir((root + "/b/tool").c_str(), 0755), 0);  // a directory: passed over
  makeFile(root + "/c/tool", 0755);

  {
    ScopedEnv path("PATH", root + "/a::" + root + "/b:" + root + "/c");
    auto found = lookPath("tool");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, root + "/c/tool");
    // The text shows the path the search found and joins the arguments with single blanks, without
    // quotes, so an argument that contains a blank can no longer be told from two.
    EXPECT_EQ(commandText(Command{"tool", {"-e", "-f", "{{.A}} {{.B}}"}, "", std::nullopt}),
              root + "/c/tool -e -f {{.A}} {{.B}}");
  }
  {
    ScopedEnv path("PATH", "");
    auto found = lookPath("sh");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), "exec: \"sh\": executable file not found in $PATH");
    EXPECT_EQ(commandText(Command{"sh", {"-c", "x y"}, "", std::nullopt}), "sh -c x y");
  }
  {
    // A match in a relative directory of the search path is not run.
    ScopedEnv path("PATH", "c");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    auto found = lookPath("tool");
    ProcessResult r = runCommand(Command{"tool", {}, "", std::nullopt});
    // The old directory is restored before found and r are checked, since a failing ASSERT returns
    // at once and would leave later tests in this process running in root.
    ASSERT_EQ(::chdir(saved), 0);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(),
              "exec: \"tool\": cannot run executable found relative to current directory");
    ASSERT_FALSE(r.error.ok());
    EXPECT_EQ(r.error->message(), found.error().message());
  }
  EXPECT_TRUE(removeAll(root).ok());
}

TEST(CommandText, NamesAPathGivenWithASlashAsItIs) {
  EXPECT_EQ(commandText(Command{"/bin/sh", {"-c", "exit 1"}, "", std::nullopt}), "/bin/sh -c exit 1");
  EXPECT_EQ(commandText(Command{"/bin/sh", {}, "", std::nullopt}), "/bin/sh");
}

// A child's output can go to a file of its own, and a job that keeps its
// log apart gets the standard error of its children there, not on the
// tool's standard error.
TEST(RunCommand, OutputFileAndThreadLogSink) {
  test::TempDir scratch("process-file");
  const std::string& dir = scratch.path;
  Command toFile = shell("echo out; echo err >&2; exit 3");
  toFile.stdoutMode = StdoutMode::file;
  toFile.stdoutFile = dir + "/child.log";
  // Merging follows standard output to wherever it goes, here the file, so err lands after out in
  // child.log and stdoutText stays empty.
  toFile.stderrMode = StderrMode::mergeIntoStdout;
  ProcessResult r = runCommand(toFile);
  ASSERT_FALSE(r.error.ok());
  EXPECT_EQ(r.error->message(), "exit status 3");
  EXPECT_EQ(test::readFile(dir + "/child.log"), "out\nerr\n");
  EXPECT_EQ(r.stdoutText, "");

  Command missingDir = toFile;
  missingDir.stdoutFile = dir + "/no/such/dir/child.log";
  ProcessResult failed = runCommand(missingDir);
  ASSERT_FALSE(failed.error.ok());
  EXPECT_EQ(failed.error->message(), "open " + missingDir.stdoutFile + ": no such file or directory");

  // Declared outside the block because the sink is given its address and the text is read after
  // the sink has gone.
  std::string log;
  {
    ScopedLogSink sink(&log);
    Command inherit = shell("echo to-the-log >&2");
    inherit.stderrMode = StderrMode::inherit;
    EXPECT_TRUE(runCommand(inherit).error.ok());
    logLine("a log line");
    writeStderr("plain text\n");
  }
  EXPECT_EQ(threadLogSink(), nullptr);
  // The order is that of the calls: the child's line is already in log when runCommand returns,
  // ahead of what the tool writes next.
  EXPECT_EQ(test::logLines(log), (std::vector<std::string>{"to-the-log", "a log line", "plain text"}));
}

}  // namespace
}  // namespace quarnel
