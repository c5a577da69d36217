/*
 * Appends timestamped event lines to the file named by an environment variable. Both public
 * functions go through traceFd, whose first call settles the descriptor for the rest of the
 * process.
 */
#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarnel {

namespace {

constexpr size_t kMaxPart = 512;

// An unset or empty variable and a failed open all give -1, which is kept as well: the open is not
// tried again.
int traceFd() {
  static const int fd = [] {
    const char* path = std::getenv("QUARNEL_TRACE");
    if (path == nullptr || *path == '\0') return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  return fd;
}

void appendPart(std::string& line, std::string_view part) {
  part = part.substr(0, kMaxPart);
  // The unsigned cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and
  // turning into '?'.
  for (char c : part) {
    const auto u = static_cast<unsigned char>(c);
    line += u < 0x20 || u == 0x7f ? '?' : c;
  }
}

}  // namespace

bool tracing() { return traceFd() >= 0; }

void traceEvent(std::string_view subject, std::string_view event) {
  const int fd = traceFd();
  if (fd < 0) return;
  // Wall-clock time, so that the lines of a run's children share one axis.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%lld.%06lld %d ", static_cast<long long>(us / 1000000),
                static_cast<long long>(us % 1000000), static_cast<int>(::getpid()));
  std::string line = stamp;
  appendPart(line, subject);
  line += ' ';
  appendPart(line, event);
  line += '\n';
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
}

}  // namespace quarnel
