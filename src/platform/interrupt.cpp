#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace quarnel {
namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> recordedSignal{0};
std::atomic<int> pipeRead{-1};
std::atomic<int> pipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

const int kInterruptedTag = 0;

// Async-signal-safe: atomics, write(2), sigaction(2), raise(3).
void onSignal(int sig) {
  int none = 0;
  if (!recordedSignal.compare_exchange_strong(none, sig)) {
    // The second signal: whoever sends it does not want to wait for the
    // clean-up. The signal is blocked while this handler runs, so it takes
    // effect, with its default action, as soon as the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    return;
  }
  const int savedErrno = errno;
  const int fd = pipeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);  // non-blocking; a full pipe is readable anyway
  }
  errno = savedErrno;
}

}  // namespace

void installInterruptHandlers() {
  if (pipeRead.load() >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // no handlers: the signals stay fatal
  pipeRead.store(fds[0]);
  pipeWrite.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Restarted system calls keep the code between the wait loops unaware of
  // the signal; the loops learn of it from the pipe.
  action.sa_flags = SA_RESTART;
  for (int sig : kInterruptSignals) {
    // A signal ignored at start (nohup, a background job of a shell without
    // job control) stays ignored, as the invoker asked.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

int pendingInterrupt() { return recordedSignal.load(); }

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

}  // namespace quarnel
