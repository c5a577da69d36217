/*
 * Moves a process into a network namespace with a working loopback, and tests beforehand whether
 * that is possible. The plan formats the id maps while the real ids are still visible; the
 * entering step then unshares, writes the maps and raises "lo", stopping at the first failure. The
 * check runs the same sequence in a throwaway child, so the caller's own namespaces stay
 * unchanged, and gets the failure back as text through a pipe.
 */
#include "platform/namespaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quarnel {

namespace {

// Writes the whole text into a file of /proc/self; 0 or the errno.
int writeProcFile(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const size_t size = ::strlen(text);
  ssize_t n = ::write(fd, text, size);
  // A short write leaves errno unset, so it is reported as EIO.
  int err = n == static_cast<ssize_t>(size) ? 0 : (n < 0 ? errno : EIO);
  ::close(fd);
  return err;
}

// Loopback is down in a new network namespace: set IFF_UP on "lo".
int bringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct ifreq req;
  ::memset(&req, 0, sizeof req);
  ::memcpy(req.ifr_name, "lo", 3);
  int err = 0;
  if (::ioctl(fd, SIOCGIFFLAGS, &req) != 0) {
    err = errno;
  } else {
    // The flags were read first so that the others already set on the interface survive.
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &req) != 0) err = errno;
  }
  ::close(fd);
  return err;
}

}  // namespace

NamespacePlan planOfflineNamespace() {
  NamespacePlan plan;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  plan.userNamespace = uid != 0;
  // Uid 1000 gives "1000 1000 1": a range of one id, mapped to itself. After the unshare, geteuid
  // would return the overflow id instead.
  std::snprintf(plan.uidMap, sizeof plan.uidMap, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
  std::snprintf(plan.gidMap, sizeof plan.gidMap, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
  return plan;
}

int enterOfflineNamespace(const NamespacePlan& plan, const char** step) {
  *step = "unshare";
  // With both flags in one call the kernel makes the user namespace first, and it owns the network
  // namespace; that gives an unprivileged process the right to raise "lo".
  if (::unshare(CLONE_NEWNET | (plan.userNamespace ? CLONE_NEWUSER : 0)) != 0) return errno;
  if (plan.userNamespace) {
    // The group map may only be written once setgroups is denied.
    *step = "write setgroups";
    if (int err = writeProcFile("/proc/self/setgroups", "deny"); err != 0) return err;
    *step = "write uid_map";
    if (int err = writeProcFile("/proc/self/uid_map", plan.uidMap); err != 0) return err;
    *step = "write gid_map";
    if (int err = writeProcFile("/proc/self/gid_map", plan.gidMap); err != 0) return err;
  }
  *step = "bring loopback up";
  return bringLoopbackUp();
}

Status checkOfflineNamespace() {
  const NamespacePlan plan = planOfflineNamespace();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return sysError("pipe", errno);
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return sysError("fork", err);
  }
  if (pid == 0) {
    const char* step = "";
    int err = enterOfflineNamespace(plan, &step);
    if (err != 0) {
      char line[96];
      int n = std::snprintf(line, sizeof line, "%d %s", err, step);
      if (n > 0 && ::write(fds[1], line, static_cast<size_t>(n)) < 0) _exit(2);
      _exit(1);
    }
    _exit(0);
  }
  ::close(fds[1]);
  char line[96] = {};
  size_t got = 0;
  // Reads to end of file, which comes once the child has exited, or until 95 bytes are in; the
  // last byte stays zero to terminate the text.
  for (;;) {
    ssize_t n = ::read(fds[0], line + got, sizeof line - 1 - got);
    if (n > 0 && (got += static_cast<size_t>(n)) < sizeof line - 1) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  int err = 0;
  int at = 0;
  // "1 unshare" gives err 1 and at 2, so the text from offset 2 is the step. %n is not counted in
  // the result, hence >= 1; an empty report falls through to the general error.
  if (std::sscanf(line, "%d %n", &err, &at) >= 1 && err > 0) {
    return wrap(std::string(line + at), errnoError(err));
  }
  return makeError("the namespace check failed");
}

}  // namespace quarnel
