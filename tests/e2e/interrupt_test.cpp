// Runs interrupted by SIGINT, SIGTERM or SIGHUP while they wait on the
// network, themselves or through git: what they say, how they end, and that
// they take back what they made, and only that.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "run_checks.h"
#include "stall.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

using Files = std::vector<std::string>;
using e2e::release;
using e2e::Stall;
using e2e::stallingHandler;
using tidewater::kGopkg;

TEST(Interrupt, RunsCleanUpWhatTheyMadeAndEndByTheSignal) {
  REQUIRE_TESTNET();
  // The discovery page of a vanity path, for its first resolution only.
  const std::string vanity = "go.uber.org/tidewater";
  testnet::Response goImport;
  goImport.contentType = "text/html; charset=utf-8";
  goImport.body = "<html><head><meta name=\"go-import\" content=\"" + vanity +
                  " git https://github.com/quarnel-demo/tidewater\"></head></html>\n";

  const std::string start = "Executing 'pack' command...\n";
  const std::string cloning = start + "Downloading \"" + kGopkg + "/...\"\n";
  const std::string tarballStep = tidewater::packLogUpToDownload();

  struct Case {
    std::string name;
    std::string gopkg;
    std::string host, target;  // the request that hangs
    bool answerOnce;           // the first request gets the discovery page
    int sig;
    std::string err;            // "$TMP", "$CWD" and "pack-tmpN" for what varies
    Files atSignal;             // paths (TMPDIR or cwd, masked) that existed then, among others
  };
  const std::vector<Case> cases = {
      {"the first resolution, before anything is made", vanity, "go.uber.org", "/tidewater", false, SIGTERM,
       start + "Interrupted by signal: terminated\n", {}},
      // The path is resolved once, before the workspace: its clone is what
      // runs inside it.
      {"the clone of a vanity path, inside the workspace", vanity, "github.com", "/quarnel-demo/tidewater/info/refs",
       false, SIGINT,
       start + "Downloading \"" + vanity + "/...\"\nInterrupted by signal: interrupt, removed the workspace\n",
       {"pack-tmpN/src/"}},
      // git waits for the server; only the forwarded signal ends it.
      {"git clone", kGopkg, "github.com", "/quarnel-demo/tidewater/info/refs", false, SIGTERM,
       cloning + "Interrupted by signal: terminated, removed the workspace\n", {"pack-tmpN/src/"}},
      {"the archive download", kGopkg, "github.com", "/quarnel-demo/tidewater/archive/v1.1.0.tar.gz", false,
       SIGHUP, tarballStep + "Interrupted by signal: hangup, removed the workspace\n",
       {"pack-tmpN/src/", "pack-tmpN"}},
      {"the metadata lookups, after the tarball and the directory", kGopkg, "api.github.com",
       "/repos/quarnel-demo/tidewater", false, SIGINT,
       tarballStep +
           "Assuming you are packaging a program (because \"" + kGopkg + "/cmd/tidewater\" defines a main "
           "package), use -type to override\n"
           "Moving tempfile to \"tidewater_1.1.0.orig.tar.gz\"\n"
           "Interrupted by signal: interrupt, removed the orig tarball \"tidewater_1.1.0.orig.tar.gz\" and the "
           "package directory \"$CWD/tidewater\"\n",
       {"tidewater/tidewater.spec", "tidewater_1.1.0.orig.tar.gz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    tidewater::Published t;
    // What was there before the run stays, a name like the workspace's too.
    const std::string cwd = testnet::makeTempDir();
    const std::string tmp = testnet::makeTempDir();
    testnet::writeFile(cwd + "/notes.txt", "mine\n");
    ASSERT_EQ(::mkdir((tmp + "/pack-tmp1234").c_str(), 0700), 0);
    testnet::writeFile(tmp + "/pack-tmp1234/keep", "");
    const Files before = {"pack-tmp1234/", "pack-tmp1234/keep"};
    testnet::serve("go.uber.org", "/tidewater", goImport);  // a stall below takes its place

    auto stall = std::make_shared<Stall>();
    if (c.answerOnce) {
      stall->answeredFirst = 1;
      stall->early = goImport;
    }
    const int sig = c.sig;
    testnet::serveFunc(c.host, c.target, stallingHandler(stall, [sig](pid_t pid) { ::kill(pid, sig); }, tmp, cwd));
    testnet::RunOptions options;
    options.cwd = cwd;
    options.tmpDir = tmp;
    options.onStart = [stall](pid_t pid) {
      std::lock_guard<std::mutex> lock(stall->mu);
      stall->pid = pid;
      stall->cv.notify_all();
    };
    testnet::RunResult run = testnet::runQuarnel({"pack", c.gopkg}, options);
    release(*stall);

    EXPECT_EQ(e2e::normalize(run, run.err), c.err);
    EXPECT_EQ(run.exitStatus, 128 + c.sig);
    EXPECT_EQ(run.out.find("Packaging"), std::string::npos) << run.out;
    std::lock_guard<std::mutex> lock(stall->mu);
    EXPECT_TRUE(stall->signalled);
    Files made = e2e::normalizeAll(run, stall->tmpAtSignal);
    for (const auto& f : stall->cwdAtSignal) made.push_back(f);
    for (const auto& path : c.atSignal) {
      EXPECT_GE(std::count(made.begin(), made.end(), path), std::count(c.atSignal.begin(), c.atSignal.end(), path))
          << path << " in " << testing::PrintToString(made);
    }
    EXPECT_EQ(testnet::listTree(tmp), before) << "workspace and temporary tarball are gone";
    EXPECT_EQ(testnet::listTree(cwd), Files{"notes.txt"});
  }
}

// The binary on a terminal of its own, as its session's controlling
// terminal and foreground process group, the way a packager runs it;
// returns the wait status and everything the terminal showed.
struct TerminalRun {
  int status = -1;
  std::string screen;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& cwd, const std::string& tmpDir,
                          const std::function<void(int master, pid_t pid)>& onStart) {
  std::vector<std::string> argStrings = {QUARNEL_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, 7) != "TMPDIR=") envStrings.emplace_back(*e);
  }
  envStrings.push_back("TMPDIR=" + tmpDir);
  std::vector<char*> argv, envp;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  TerminalRun run;
  int master = -1;
  // Everything the child needs is made before the fork: it only changes
  // directory and execs.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    if (::chdir(cwd.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  onStart(master, pid);
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.screen.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the terminal's last user has gone
    }
  }
  while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  ::close(master);
  return run;
}

// Ctrl-C on the terminal reaches quarnel and git together: the clone ends,
// the progress line on the same terminal neither hangs nor breaks the run,
// and the clean-up is the same as for a signal sent to quarnel alone.
TEST(Interrupt, CtrlCOnTheTerminal) {
  REQUIRE_TESTNET();
  tidewater::Published t;
  const std::string cwd = testnet::makeTempDir();
  const std::string tmp = testnet::makeTempDir();
  auto stall = std::make_shared<Stall>();
  std::atomic<int> master{-1};
  testnet::serveFunc("github.com", "/quarnel-demo/tidewater/info/refs",
                     stallingHandler(
                         stall, [&master](pid_t) { (void)!::write(master.load(), "\x03", 1); }, tmp, cwd));
  TerminalRun run = runOnTerminal({"pack", kGopkg}, cwd, tmp, [&](int fd, pid_t pid) {
    master = fd;
    std::lock_guard<std::mutex> lock(stall->mu);
    stall->pid = pid;
    stall->cv.notify_all();
  });
  release(*stall);

  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGINT) << "wait status " << run.status;
  EXPECT_NE(run.screen.find("Interrupted by signal: interrupt, removed the workspace\r\n"), std::string::npos)
      << testing::PrintToString(run.screen);
  EXPECT_EQ(run.screen.find("# cd"), std::string::npos) << "no output of the interrupted git";
  EXPECT_TRUE(stall->signalled);
  EXPECT_EQ(testnet::listTree(tmp), Files{});
  EXPECT_EQ(testnet::listTree(cwd), Files{});
}

}  // namespace
