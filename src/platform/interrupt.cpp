#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string_view>

#include "platform/format.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace quarnel {
namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal this soon after the first is taken for the same request, sent
// twice: to the whole process group and forwarded by a parent, say.
constexpr int64_t kRepeatNanos = 1'000'000'000;

std::atomic<bool> claimed{false};  // the first signal is being recorded
std::atomic<int> recordedSignal{0};
std::atomic<bool> recordedFromTerminal{false};
std::atomic<int64_t> recordedAt{0};  // CLOCK_MONOTONIC, nanoseconds
std::atomic<int> pipeRead{-1};
std::atomic<int> pipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the handler needs lock-free atomics");

const int kInterruptedTag = 0;

int64_t monotonicNanos() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Async-signal-safe: atomics, clock_gettime(2), write(2), sigaction(2),
// raise(3).
void onSignal(int sig, siginfo_t* info, void*) {
  const int64_t now = monotonicNanos();
  bool unclaimed = false;
  if (claimed.compare_exchange_strong(unclaimed, true)) {
    // Time and origin first: whoever sees the signal number sees them too.
    recordedAt.store(now);
    // The terminal's signals (Ctrl-C, a hang-up) come from the kernel and
    // reach the whole foreground process group, children included.
    recordedFromTerminal.store(info != nullptr && info->si_code == SI_KERNEL);
    recordedSignal.store(sig);
    const int savedErrno = errno;
    const int fd = pipeWrite.load();
    if (fd >= 0) {
      const char byte = 1;
      (void)!::write(fd, &byte, 1);  // non-blocking; a full pipe is readable anyway
    }
    errno = savedErrno;
    return;
  }
  if (recordedSignal.load() == 0 || now - recordedAt.load() < kRepeatNanos) return;  // the first, repeated
  // A second signal: whoever sends it does not want to wait for the
  // clean-up. The signal is blocked while this handler runs, so it takes
  // effect, with its default action, as soon as the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

void installInterruptHandlers() {
  if (pipeRead.load() >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // no handlers: the signals stay fatal
  pipeRead.store(fds[0]);
  pipeWrite.store(fds[1]);
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  // One handler at a time, whichever of the three comes.
  sigemptyset(&action.sa_mask);
  for (int sig : kInterruptSignals) sigaddset(&action.sa_mask, sig);
  // Restarted system calls keep the code between the wait loops unaware of
  // the signal; the loops learn of it from the pipe.
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  for (int sig : kInterruptSignals) {
    // A signal ignored at start (nohup, a background job of a shell without
    // job control) stays ignored, as the invoker asked.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

int pendingInterrupt() { return recordedSignal.load(); }

bool interruptFromTerminal() { return recordedFromTerminal.load(); }

int interruptFd() { return pipeRead.load(); }

const Error& errInterrupted() {
  static const Error err = namedError("interrupted", &kInterruptedTag);
  return err;
}

bool isInterrupted(const Error& err) { return isError(err, errInterrupted()); }

std::string signalName(int sig) {
  // The names as "kill -l" descriptions and Go's os/signal give them.
  static constexpr std::string_view names[] = {
      "",
      "hangup",
      "interrupt",
      "quit",
      "illegal instruction",
      "trace/breakpoint trap",
      "aborted",
      "bus error",
      "floating point exception",
      "killed",
      "user defined signal 1",
      "segmentation fault",
      "user defined signal 2",
      "broken pipe",
      "alarm clock",
      "terminated",
      "stack fault",
      "child exited",
      "continued",
      "stopped (signal)",
      "stopped",
      "stopped (tty input)",
      "stopped (tty output)",
      "urgent I/O condition",
      "CPU time limit exceeded",
      "file size limit exceeded",
      "virtual timer expired",
      "profiling timer expired",
      "window changed",
      "I/O possible",
      "power failure",
      "bad system call",
  };
  if (sig > 0 && sig < static_cast<int>(std::size(names))) return std::string(names[sig]);
  return "signal " + std::to_string(sig);
}

void exitForInterrupt(int sig) {
  finishBackgroundRemovals();
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void exitInterrupted(const std::vector<std::string>& removed) {
  const int sig = pendingInterrupt() != 0 ? pendingInterrupt() : SIGINT;
  std::string line = "Interrupted by signal: " + signalName(sig);
  if (!removed.empty()) line += ", removed " + joinedWithAnd(removed);
  logLine(line);
  exitForInterrupt(sig);
}

}  // namespace quarnel
