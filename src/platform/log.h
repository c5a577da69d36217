// The one log stream on standard error, and the process exits.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace quarnel {

/// Remembers the program path as invoked (argv[0]); messages name it.
void setProgramPath(std::string path);
/// The program path as invoked, "quarnel" before setProgramPath.
const std::string& programPath();

/// Writes "YYYY/MM/DD HH:MM:SS " (local time), the message and exactly one
/// line feed (none added when the message already ends in one).
void logLine(std::string_view message);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

/// Logs the line, then ends the process with status 1 at once: no clean-up
/// runs, but standard output is flushed.
[[noreturn]] void fatalLine(std::string_view message);

template <typename... Args>
[[noreturn]] void fatalf(fmt::format_string<Args...> format, Args&&... args) {
  fatalLine(fmt::format(format, std::forward<Args>(args)...));
}

/// Writes text to standard error as it is: no prefix, no line feed added.
void writeStderr(std::string_view text);

/// While a sink is set on the calling thread, that thread's log lines and
/// writeStderr texts (and the standard error of the children it runs with
/// StderrMode::inherit) are appended to it instead of written; nullptr
/// writes to standard error again. A job of a command that runs several at
/// once keeps its log apart this way.
void setThreadLogSink(std::string* sink);

/// The calling thread's sink, or nullptr.
std::string* threadLogSink();

/// A sink for the length of a scope.
struct ScopedLogSink {
  explicit ScopedLogSink(std::string* sink) { setThreadLogSink(sink); }
  ~ScopedLogSink() { setThreadLogSink(nullptr); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;
};

/// Writes text to standard output at once (unbuffered).
void writeStdout(std::string_view text);

/// Waits for the background removals (finishBackgroundRemovals), flushes
/// standard output and standard error, then ends the process.
[[noreturn]] void exitProcess(int status);

}  // namespace quarnel
