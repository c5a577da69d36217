/*
 * Builds timestamped log lines and sends them, with raw error text, to the calling thread's sink
 * if one is set, else straight to the file descriptor. Standard output always bypasses the sink.
 * The exit functions finish pending work and flush stdio before ending the process.
 */
#include "platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/fs.h"
#include "platform/pattern.h"

namespace quarnel {

namespace {

std::string& programPathStorage() {
  static std::string* path = new std::string("quarnel");  // never destroyed: read until _exit
  return *path;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take only part of the text, so the loop continues with the rest. An interrupted
    // call is retried; any other error drops what remains without a report.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

thread_local std::string* logSink = nullptr;

void writeStderrOrSink(std::string_view text) {
  if (logSink != nullptr) {
    logSink->append(text);
    return;
  }
  writeAll(STDERR_FILENO, text);
}

}  // namespace

void setThreadLogSink(std::string* sink) { logSink = sink; }

std::string* threadLogSink() { return logSink; }

void setProgramPath(std::string path) { programPathStorage() = std::move(path); }

const std::string& programPath() { return programPathStorage(); }

void logLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  writeStderrOrSink(line);
}

void fatalLine(std::string_view message) {
  logLine(message);
  exitProcess(1);
}

void writeStderr(std::string_view text) { writeStderrOrSink(text); }

void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void exitProcess(int status) {
  finishBackgroundRemovals();
  reportPatternsCompiled();
  // _exit does not flush stdio buffers, so this must come first, after the calls above that may
  // still produce output.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace quarnel
