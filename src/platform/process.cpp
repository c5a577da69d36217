#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/namespaces.h"

extern char** environ;

namespace quarnel {
namespace {

// The reason texts Go gives for a search that failed.
constexpr std::string_view kNotFound = "executable file not found in $PATH";
constexpr std::string_view kFoundInDot = "cannot run executable found relative to current directory";

Error execError(const std::string& program, std::string_view reason) {
  return makeError(fmt::format("exec: {}: {}", quote(program), reason));
}

Error execError(const std::string& program, const Error& cause) {
  return wrap(fmt::format("exec: {}", quote(program)), cause);
}

// Whether `path` names a file this process may execute; the failure reads
// like Go's: the stat error, "is a directory" or "permission denied".
Status checkExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pathError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return errnoError(EISDIR);
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    int err = errno;
    if (err != ENOSYS && err != EPERM) return errnoError(err);
    if ((st.st_mode & 0111) == 0) return errnoError(EACCES);
  }
  return {};
}

struct Lookup {
  std::string path;  ///< what was found, empty when nothing was
  Status error;
};

// Go's exec.LookPath: a name with a "/" is taken as it is, others are
// searched in the directories of $PATH (an empty element meaning "."); a
// match found through a relative directory is refused.
Lookup lookUp(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    Status err = checkExecutable(program);
    if (!err.ok()) return {"", execError(program, *err)};
    return {program, Status()};
  }
  const char* pathEnv = std::getenv("PATH");
  std::string_view list = pathEnv != nullptr ? pathEnv : "";
  if (!program.empty()) {
    while (!list.empty()) {
      size_t colon = list.find(':');
      std::string dir(list.substr(0, colon));
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
      if (dir.empty()) dir = ".";
      std::string candidate = joinPath(dir, program);
      if (!checkExecutable(candidate).ok()) continue;
      if (candidate.front() != '/') return {candidate, execError(program, kFoundInDot)};
      return {candidate, Status()};
    }
  }
  return {"", execError(program, kNotFound)};
}

Status waitStatusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return makeError(fmt::format("exit status {}", WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + signalName(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return makeError(text);
  }
  return makeError(fmt::format("wait status {}", status));
}

Result<UniqueFd> openDevNull() {
  int fd;
  do fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return pathError("open", "/dev/null", errno);
  return UniqueFd(fd);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return sysError("pipe", errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The spawn settings, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Like Go, a missing working directory is reported as such rather than as
// a failure of the program.
Status checkWorkingDir(const std::string& dir) {
  struct stat st {};
  if (!dir.empty() && ::stat(dir.c_str(), &st) != 0) return pathError("chdir", dir, errno);
  return {};
}

// What the child's descriptors 0, 1 and 2 are made of. The write ends and
// the files are the parent's until the spawn; the read ends stay for the
// wait.
struct ChildStreams {
  UniqueFd devNull;
  UniqueFd outFile;  ///< StdoutMode::file
  Pipe outPipe;      ///< StdoutMode::capture
  Pipe errPipe;      ///< standard error captured, also for a log sink
  UniqueFd in;       ///< standard input from the pipeline's pipe; /dev/null when none
  UniqueFd toNext;   ///< standard output into the pipeline's pipe, in place of stdoutMode
  /// The thread's log sink that the child's standard error goes to
  /// (StderrMode::inherit in a job that keeps its log apart), or nullptr.
  std::string* logSink = nullptr;
};

Result<ChildStreams> openStreams(const Command& command, UniqueFd in, UniqueFd toNext) {
  ChildStreams s;
  auto devNull = openDevNull();
  if (!devNull) return devNull.error();
  s.devNull = std::move(*devNull);
  s.in = std::move(in);
  s.toNext = std::move(toNext);
  const StdoutMode stdoutMode = s.toNext.fd >= 0 ? StdoutMode::inherit : command.stdoutMode;
  if (stdoutMode == StdoutMode::file) {
    auto f = createTruncate(command.stdoutFile, 0666);
    if (!f) return f.error();
    s.outFile = std::move(*f);
  }
  if (stdoutMode == StdoutMode::capture) {
    auto p = makePipe();
    if (!p) return p.error();
    s.outPipe = std::move(*p);
  }
  s.logSink = command.stderrMode == StderrMode::inherit ? threadLogSink() : nullptr;
  if (command.stderrMode == StderrMode::capture || s.logSink != nullptr) {
    auto p = makePipe();
    if (!p) return p.error();
    s.errPipe = std::move(*p);
  }
  return s;
}

// Standard input from /dev/null (or the pipeline's pipe), output and error
// as the command asks; nothing else the tool holds open reaches the child,
// whatever its flags.
void addStreamActions(posix_spawn_file_actions_t& actions, const Command& command, const ChildStreams& s) {
  posix_spawn_file_actions_adddup2(&actions, s.in.fd >= 0 ? s.in.fd : s.devNull.fd, 0);
  if (s.toNext.fd >= 0) posix_spawn_file_actions_adddup2(&actions, s.toNext.fd, 1);
  switch (s.toNext.fd >= 0 ? StdoutMode::inherit : command.stdoutMode) {
    case StdoutMode::capture: posix_spawn_file_actions_adddup2(&actions, s.outPipe.write.fd, 1); break;
    case StdoutMode::discard: posix_spawn_file_actions_adddup2(&actions, s.devNull.fd, 1); break;
    case StdoutMode::inherit: break;
    case StdoutMode::file: posix_spawn_file_actions_adddup2(&actions, s.outFile.fd, 1); break;
  }
  switch (s.errPipe.write.fd >= 0 ? StderrMode::capture : command.stderrMode) {
    case StderrMode::capture: posix_spawn_file_actions_adddup2(&actions, s.errPipe.write.fd, 2); break;
    case StderrMode::mergeIntoStdout:
      // Standard error goes wherever standard output goes, which fd 1
      // already names at this point.
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      break;
    case StderrMode::inherit: break;
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

// The child starts with no blocked signals and SIGPIPE at its default,
// whatever the tool's threads have set for themselves.
void resetSignals(posix_spawnattr_t& attr) {
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Strings as the null-terminated array of pointers that exec takes; the
// pointers are valid while the list lives.
struct CStringList {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  explicit CStringList(std::vector<std::string> list) : strings(std::move(list)) {
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
};

// Starts `path` with the command's arguments, environment, directory and
// streams. The parent's copies of the write ends and files are closed
// afterwards (the child holds its own), so that the reads see the end of
// the streams.
Result<pid_t> spawn(const std::string& path, const Command& command, ChildStreams& streams) {
  SpawnSetup setup;
  addStreamActions(setup.actions, command, streams);
  if (!command.dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, command.dir.c_str());
  resetSignals(setup.attr);

  std::vector<std::string> args{command.program};
  args.insert(args.end(), command.args.begin(), command.args.end());
  CStringList argv(std::move(args));
  std::optional<CStringList> envp;
  if (command.env) envp.emplace(*command.env);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.pointers.data(),
                         envp ? envp->pointers.data() : environ);
  streams.outPipe.write = UniqueFd();
  streams.errPipe.write = UniqueFd();
  streams.devNull = UniqueFd();
  streams.outFile = UniqueFd();
  streams.in = UniqueFd();
  streams.toNext = UniqueFd();
  if (rc != 0) return pathError("fork/exec", path, rc);
  return pid;
}

// What the forked child reports through its error pipe when a step before
// exec fails.
struct ForkFailure {
  int err = 0;
  char step[40] = {};
};

// The descriptors the forked child makes its 0, 1 and 2 of (-1: keep the
// tool's own), as addStreamActions does for posix_spawn.
struct ChildFds {
  int in = -1;
  int out = -1;
  int err = -1;
  bool errToOut = false;
};

ChildFds childFds(const Command& command, const ChildStreams& s) {
  ChildFds c;
  c.in = s.in.fd >= 0 ? s.in.fd : s.devNull.fd;
  c.out = s.toNext.fd;
  switch (s.toNext.fd >= 0 ? StdoutMode::inherit : command.stdoutMode) {
    case StdoutMode::capture: c.out = s.outPipe.write.fd; break;
    case StdoutMode::discard: c.out = s.devNull.fd; break;
    case StdoutMode::inherit: break;
    case StdoutMode::file: c.out = s.outFile.fd; break;
  }
  if (s.errPipe.write.fd >= 0) {
    c.err = s.errPipe.write.fd;
  } else if (command.stderrMode == StderrMode::mergeIntoStdout) {
    c.errToOut = true;
  }
  return c;
}

[[noreturn]] void reportForkFailure(int reportFd, const char* step, int err) {
  ForkFailure f;
  f.err = err;
  ::strncpy(f.step, step, sizeof f.step - 1);
  ssize_t ignored = ::write(reportFd, &f, sizeof f);
  (void)ignored;
  _exit(127);
}

// Between fork and exec: async-signal-safe calls only. Never returns.
[[noreturn]] void execForked(const Command& command, const std::string& path, const ChildFds& fds, int reportFd,
                             const NamespacePlan& plan, char* const* argv, char* const* envp) {
  auto fail = [reportFd](const char* step, int err) { reportForkFailure(reportFd, step, err); };
  if (command.ownProcessGroup && ::setpgid(0, 0) != 0) fail("setpgid", errno);
  if (command.offline) {
    const char* step = "";
    if (int err = enterOfflineNamespace(plan, &step); err != 0) fail(step, err);
  }
  if (!command.dir.empty() && ::chdir(command.dir.c_str()) != 0) fail("chdir", errno);
  if (fds.in >= 0 && ::dup2(fds.in, 0) < 0) fail("dup2", errno);
  if (fds.out >= 0 && ::dup2(fds.out, 1) < 0) fail("dup2", errno);
  if (fds.err >= 0 && ::dup2(fds.err, 2) < 0) fail("dup2", errno);
  if (fds.errToOut && ::dup2(1, 2) < 0) fail("dup2", errno);
  // Nothing else the tool holds open reaches the child; the report pipe
  // closes itself at exec.
  if (reportFd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(reportFd - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(reportFd + 1), ~0u, 0u);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path.c_str(), argv, envp);
  reportForkFailure(reportFd, "fork/exec", errno);
}

// Starts the command with fork and exec, for what posix_spawn cannot do (a
// namespace of its own). Signals stay blocked from fork to exec, so that no
// handler of the tool runs in the child.
Result<pid_t> forkSpawn(const std::string& path, const Command& command, ChildStreams& streams) {
  std::vector<std::string> args{command.program};
  args.insert(args.end(), command.args.begin(), command.args.end());
  CStringList argv(std::move(args));
  std::optional<CStringList> envp;
  if (command.env) envp.emplace(*command.env);
  const NamespacePlan plan = planOfflineNamespace();
  const ChildFds fds = childFds(command, streams);
  auto report = makePipe();
  if (!report) return report.error();

  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) {
    execForked(command, path, fds, report->write.fd, plan, argv.pointers.data(),
               envp ? envp->pointers.data() : environ);
  }
  const int forkErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  streams.outPipe.write = UniqueFd();
  streams.errPipe.write = UniqueFd();
  streams.devNull = UniqueFd();
  streams.outFile = UniqueFd();
  streams.in = UniqueFd();
  streams.toNext = UniqueFd();
  report->write = UniqueFd();
  if (pid < 0) return pathError("fork/exec", path, forkErrno);
  // Also here: an interrupt may come before the child has made its group.
  if (command.ownProcessGroup) ::setpgid(pid, pid);

  ForkFailure f;
  ssize_t got;
  do got = ::read(report->read.fd, &f, sizeof f);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return pid;  // exec closed the pipe: the program runs
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  f.step[sizeof f.step - 1] = '\0';
  const std::string step = f.step;
  if (step == "fork/exec" || step == "chdir") return pathError(step, step == "chdir" ? command.dir : path, f.err);
  return wrap(command.offline ? "offline: " + step : step, errnoError(f.err));
}

// How long an interrupted child may take to end after the forwarded signal
// before it is killed.
constexpr auto kInterruptGrace = std::chrono::seconds(5);
// How often the exit of a child is checked where no pidfd tells of it.
constexpr int kExitCheckMillis = 50;

// A descriptor that becomes readable when the child ends; none (-1) on
// kernels without pidfd_open, where the wait loop checks every 50 ms.
UniqueFd openPidFd(pid_t pid) {
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return UniqueFd(fd >= 0 ? static_cast<int>(fd) : -1);
}

// A running child and the read ends of its capture pipes (-1: none).
struct ChildWait {
  pid_t pid;
  int outFd;
  std::string& out;
  int errFd;
  std::string& err;
  int status = 0;   ///< the wait status, once reaped
  Status failure;   ///< poll or wait failed
  bool group = false;  ///< the child leads a process group of its own
};

// Kills what is left of the child's group once the child itself has ended
// (it is a zombie until reaped, so its number still names the group).
void killGroupOnceEnded(const ChildWait& w, bool block) {
  if (!w.group) return;
  siginfo_t info{};
  int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  int rc;
  do rc = ::waitid(P_PID, static_cast<id_t>(w.pid), &info, options);
  while (rc < 0 && errno == EINTR);
  if (rc == 0 && info.si_pid == w.pid) ::kill(-w.pid, SIGKILL);
}

// What the wait loop keeps of one child.
struct Awaited {
  ChildWait* w;
  UniqueFd pidFd;
  int pipes[2];
  bool reaped = false;
  int slot[2] = {-1, -1};  ///< the pipes' places in this round's poll list
  int pidSlot = -1;
};

void reapChild(Awaited& a, int flags) {
  killGroupOnceEnded(*a.w, flags == 0);
  pid_t got;
  do got = ::waitpid(a.w->pid, &a.w->status, flags);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    a.w->failure = sysError("wait", errno);
    a.reaped = true;  // nothing left to wait for
  } else if (got == a.w->pid) {
    a.reaped = true;
  }
}

// Moves what is ready in a child's pipes into its strings.
void readReady(Awaited& a, const struct pollfd* fds, char* buf, size_t size) {
  std::string* sinks[2] = {&a.w->out, &a.w->err};
  for (int i = 0; i < 2; ++i) {
    if (a.slot[i] < 0 || fds[a.slot[i]].revents == 0) continue;
    ssize_t got = ::read(a.pipes[i], buf, size);
    if (got > 0) {
      sinks[i]->append(buf, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      a.pipes[i] = -1;  // end of stream, or a read error that ends it
    }
  }
}

// Adds the child's open pipes and, while it runs, its pidfd to the poll list.
void addPollFds(Awaited& a, struct pollfd* fds, nfds_t& n) {
  for (int i = 0; i < 2; ++i) {
    a.slot[i] = -1;
    if (a.pipes[i] < 0) continue;
    a.slot[i] = static_cast<int>(n);
    fds[n++] = {a.pipes[i], POLLIN, 0};
  }
  a.pidSlot = -1;
  if (!a.reaped && a.pidFd.fd >= 0) {
    a.pidSlot = static_cast<int>(n);
    fds[n++] = {a.pidFd.fd, POLLIN, 0};
  }
}

// Reads every child's pipes until each reaches its end and the children
// have ended, so that a child filling one of them never blocks while
// another is being read. A recorded interrupt ends the children: a signal
// sent to the tool alone is forwarded (one from the terminal has reached
// them already), SIGKILL follows after the grace period, and the pipes are
// not waited for once the children are gone (their own children may still
// hold them).
void awaitChildren(std::vector<ChildWait*> children) {
  std::vector<Awaited> all;
  for (ChildWait* w : children) all.push_back(Awaited{w, openPidFd(w->pid), {w->outFd, w->errFd}});
  char buf[65536];
  bool interrupted = false;
  bool killed = false;
  std::chrono::steady_clock::time_point killAt;
  auto allReaped = [&] { return std::all_of(all.begin(), all.end(), [](const Awaited& a) { return a.reaped; }); };
  auto allClosed = [&] {
    return std::all_of(all.begin(), all.end(), [](const Awaited& a) { return a.pipes[0] < 0 && a.pipes[1] < 0; });
  };
  // A group of its own is not the terminal's: it is sent the signal
  // whatever sent it (`fromTerminal`), and whole.
  auto signalRunning = [&](int sig, bool fromTerminal) {
    // A reaped child's number may already belong to another process.
    for (Awaited& a : all) {
      if (a.reaped || (fromTerminal && !a.w->group)) continue;
      ::kill(a.w->group ? -a.w->pid : a.w->pid, sig);
    }
  };
  std::vector<struct pollfd> fds(3 * all.size() + 1);
  for (;;) {
    if (allReaped() && (interrupted || allClosed())) break;
    if (!interrupted && pendingInterrupt() != 0) {
      interrupted = true;
      signalRunning(pendingInterrupt(), interruptFromTerminal());
      killAt = std::chrono::steady_clock::now() + kInterruptGrace;
    }
    if (interrupted && !killed && std::chrono::steady_clock::now() >= killAt) {
      killed = true;
      signalRunning(SIGKILL, false);
    }
    nfds_t n = 0;
    bool tick = false;
    for (Awaited& a : all) {
      addPollFds(a, fds.data(), n);
      tick = tick || (!a.reaped && (a.pidFd.fd < 0 || interrupted));
    }
    if (!interrupted && interruptFd() >= 0) fds[n++] = {interruptFd(), POLLIN, 0};
    int ready = ::poll(fds.data(), n, tick ? kExitCheckMillis : -1);
    if (ready < 0) {
      const int errnum = errno;
      if (errnum == EINTR) continue;
      for (Awaited& a : all) {
        a.w->failure = sysError("poll", errnum);
        if (!a.reaped) reapChild(a, 0);
      }
      break;
    }
    for (Awaited& a : all) {
      readReady(a, fds.data(), buf, sizeof buf);
      if (!a.reaped && (tick || (a.pidSlot >= 0 && fds[a.pidSlot].revents != 0))) reapChild(a, WNOHANG);
    }
  }
}

}  // namespace

Result<std::string> lookPath(const std::string& program) {
  Lookup found = lookUp(program);
  if (!found.error.ok()) return *found.error;
  return found.path;
}

std::string commandText(const Command& command) {
  Lookup found = lookUp(command.program);
  std::string out = !found.error.ok() ? command.program : found.path;
  for (const auto& a : command.args) {
    out += ' ';
    out += a;
  }
  return out;
}

namespace {

// A child that was started, and the streams its wait reads.
struct Started {
  pid_t pid = -1;
  ChildStreams streams;
  bool group = false;  ///< leads a process group of its own
};

// Starts the command with `in` and `toNext`, when open, as its standard
// input and output; sets result.error when it cannot.
std::optional<Started> startChild(const Command& command, ProcessResult& result, UniqueFd in, UniqueFd toNext) {
  // Nothing new starts once the run is being interrupted.
  if (pendingInterrupt() != 0) {
    result.error = errInterrupted();
    return std::nullopt;
  }
  Lookup found = lookUp(command.program);
  if (!found.error.ok()) {
    result.error = found.error;
    return std::nullopt;
  }
  if (Status err = checkWorkingDir(command.dir); !err.ok()) {
    result.error = err;
    return std::nullopt;
  }
  auto streams = openStreams(command, std::move(in), std::move(toNext));
  if (!streams) {
    result.error = streams.error();
    return std::nullopt;
  }
  auto pid = command.offline || command.ownProcessGroup ? forkSpawn(found.path, command, *streams)
                                                        : spawn(found.path, command, *streams);
  if (!pid) {
    result.error = pid.error();
    return std::nullopt;
  }
  return Started{*pid, std::move(*streams), command.ownProcessGroup};
}

ChildWait waitFor(Started& child, ProcessResult& result) {
  return ChildWait{child.pid,        child.streams.outPipe.read.fd, result.stdoutText, child.streams.errPipe.read.fd,
                   result.stderrText, 0, Status(), child.group};
}

// The result of an awaited child: its standard error handed to the log
// sink, the error that says how it ended.
void settle(ProcessResult& result, const ChildWait& w, const ChildStreams& streams) {
  if (streams.logSink != nullptr) {
    streams.logSink->append(result.stderrText);
    result.stderrText.clear();
  }
  // Also when the signal came after the child had ended: the run is over.
  if (pendingInterrupt() != 0) {
    result.error = errInterrupted();
  } else if (!w.failure.ok()) {
    result.error = w.failure;
  } else {
    result.error = waitStatusError(w.status);
  }
}

}  // namespace

ProcessResult runCommand(const Command& command) {
  ProcessResult result;
  std::optional<Started> child = startChild(command, result, UniqueFd(), UniqueFd());
  if (!child) return result;
  ChildWait w = waitFor(*child, result);
  awaitChildren({&w});
  settle(result, w, child->streams);
  return result;
}

PipelineResult runPipeline(const Command& first, const Command& second) {
  PipelineResult r;
  auto pipe = makePipe();
  if (!pipe) {
    r.first.error = pipe.error();
    return r;
  }
  std::optional<Started> producer = startChild(first, r.first, UniqueFd(), std::move(pipe->write));
  if (!producer) return r;
  std::optional<Started> consumer = startChild(second, r.second, std::move(pipe->read), UniqueFd());
  ChildWait w1 = waitFor(*producer, r.first);
  if (!consumer) {
    // The first child meets a closed pipe and ends.
    awaitChildren({&w1});
    settle(r.first, w1, producer->streams);
    return r;
  }
  ChildWait w2 = waitFor(*consumer, r.second);
  awaitChildren({&w1, &w2});
  settle(r.first, w1, producer->streams);
  settle(r.second, w2, consumer->streams);
  return r;
}

std::string envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::string> environmentWith(const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, prefix.size()) != prefix) env.emplace_back(*e);
  }
  env.push_back(prefix + value);
  return env;
}

std::vector<std::string> environmentWithout(std::initializer_list<std::string_view> removed) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(removed.begin(), removed.end(), name) == removed.end()) env.emplace_back(entry);
  }
  return env;
}

int processorCount() {
  // The processors this process may run on: fewer than the machine's
  // under taskset or a container's CPU set.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace quarnel
