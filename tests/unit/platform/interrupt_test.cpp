// Interrupts are process-wide and permanent once recorded, so every case
// runs in a child process of its own (a death test) and reports through its
// exit status and standard error.
#include "platform/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "platform/http.h"
#include "platform/process.h"
#include "test_support.h"

namespace quarnel {
namespace {

// Ends the death test's child with a message when `ok` is false.
void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  ::_exit(1);
}

bool readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

void sendSoon(int sig) {
  std::thread([sig] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), sig);
  }).detach();
}

class InterruptDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(InterruptDeathTest, TheFirstSignalIsRecordedALaterSecondEndsTheProcess) {
  EXPECT_EXIT(
      {
        check(interruptFd() == -1 && pendingInterrupt() == 0, "nothing before the handlers");
        installInterruptHandlers();
        ::raise(SIGTERM);
        check(pendingInterrupt() == SIGTERM && !interruptFromTerminal(), "SIGTERM recorded");
        check(readable(interruptFd()) && readable(interruptFd()), "the pipe stays readable");
        check(isInterrupted(wrap("outer", errInterrupted())), "recognised when wrapped");
        // The same request, sent twice at once, is not a second one.
        ::raise(SIGTERM);
        check(pendingInterrupt() == SIGTERM, "a repeat at once is ignored");
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ::raise(SIGINT);
        ::_exit(3);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(InterruptDeathTest, NothingStartsOnceInterruptedAndTheProcessEndsByTheSignal) {
  test::TempDir dir("interrupt");
  const std::string marker = dir.path + "/started";
  EXPECT_EXIT(
      {
        installInterruptHandlers();
        ::raise(SIGHUP);
        ProcessResult r = runCommand(Command{"/bin/sh", {"-c", "touch " + marker}, "", std::nullopt});
        check(!r.error.ok() && isInterrupted(*r.error), "runCommand: interrupted");
        check(!statPath(marker).ok(), "the command did not run");
        auto got = httpGet(HttpRequest{.url = "https://127.0.0.1:9/x"});
        check(!got && got.error().message() == "Get \"https://127.0.0.1:9/x\": interrupted", "httpGet: interrupted");
        exitForInterrupt(pendingInterrupt());
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

struct ChildCase {
  std::string name;
  std::string script;  // $1: a file for the trap, $2: the pid of the lingering grandchild
  StdoutMode stdoutMode;
  std::string trapped;  // what the trap wrote; "" for none
  int minSeconds;
};

// In the death test's child: runs the case, interrupted by SIGTERM after
// 200 ms, and exits with 0 when all went as expected.
void runInterrupted(const ChildCase& c, const std::string& dir) {
  const std::string trapFile = dir + "/trap";
  const std::string pidFile = dir + "/pid";
  installInterruptHandlers();
  Command command{"/bin/sh", {"-c", c.script, "sh", trapFile, pidFile}, "", std::nullopt};
  command.stdoutMode = c.stdoutMode;
  sendSoon(SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  ProcessResult r = runCommand(command);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  std::string lingering = test::readFile(pidFile);
  if (!lingering.empty()) ::kill(std::atoi(lingering.c_str()), SIGKILL);
  check(!r.error.ok() && isInterrupted(*r.error), "interrupted: " + (!r.error.ok() ? r.error->message() : "none"));
  check(c.trapped.empty() ? !statPath(trapFile).ok() : test::readFile(trapFile) == c.trapped, "trap");
  // Far below the 30 s of the grandchild: nothing waited for it.
  check(seconds >= c.minSeconds && seconds < 20, "took " + std::to_string(seconds) + " s");
  ::_exit(0);
}

// The running child gets the signal (a trap proves it), is reaped, and the
// pipes its own children still hold are not waited for; a child that
// ignores the signal is killed after the grace period.
TEST_F(InterruptDeathTest, ARunningChildIsSignalledAndReaped) {
  const std::string trapping = "trap 'echo TERM > \"$1\"; exit 7' TERM; sleep 30 & echo $! > \"$2\"; wait";
  const std::vector<ChildCase> cases = {
      {"captured, grandchild holds the pipe", trapping, StdoutMode::capture, "TERM\n", 0},
      {"inherited output", trapping, StdoutMode::inherit, "TERM\n", 0},
      {"signal ignored: killed later", "trap '' TERM; sleep 30 & echo $! > \"$2\"; wait", StdoutMode::discard, "",
       4},
  };
  for (const ChildCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("interrupt");
    EXPECT_EXIT(runInterrupted(c, dir.path), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace quarnel
