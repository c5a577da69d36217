// Child processes, spawned directly (posix_spawn), never through a shell.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

enum class StdoutMode {
  capture,  ///< collected into ProcessResult::stdoutText
  discard,  ///< /dev/null
  inherit,  ///< the tool's own standard output
  file,     ///< Command::stdoutFile, created or truncated (0666 less umask)
};

enum class StderrMode {
  capture,          ///< collected into ProcessResult::stderrText
  mergeIntoStdout,  ///< interleaved into the standard output capture
  inherit,          ///< the tool's own standard error (or the thread's log sink, see log.h)
};

/// One command line. Standard input is always /dev/null, and no file
/// descriptor other than 0, 1 and 2 reaches the child.
struct Command {
  std::string program;            ///< looked up on the tool's PATH unless it holds a "/"
  std::vector<std::string> args;  ///< the arguments after the program name
  std::string dir;                ///< working directory; empty: the tool's own
  std::optional<std::vector<std::string>> env;  ///< "NAME=value" list; none: inherit
  StdoutMode stdoutMode = StdoutMode::capture;
  StderrMode stderrMode = StderrMode::capture;  ///< mergeIntoStdout follows stdoutMode
  std::string stdoutFile{};  ///< for StdoutMode::file
  /// A process group of its own: an interrupt is sent to the whole group
  /// (the terminal's signal does not reach it), SIGKILL follows for the
  /// group after the grace period, and what is left of the group once the
  /// child has ended is killed.
  bool ownProcessGroup = false;
  /// A new network namespace with only loopback up (platform/namespaces.h);
  /// when it cannot be made, the error names the step:
  /// "offline: unshare: operation not permitted".
  bool offline = false;
};

struct ProcessResult {
  std::string stdoutText;  ///< captured output, also when the process failed
  std::string stderrText;
  Status error;  ///< "exit status N", "signal: <name>", a failed search ("exec:
                 ///< %q: executable file not found in $PATH"), "chdir <dir>: ..."
                 ///< for a missing working directory, "open <file>: ..." for an
                 ///< output file that cannot be made, or "fork/exec <path>: ..."
};

/// Runs the command to its end. Once an interrupt is recorded
/// (platform/interrupt.h) it starts nothing, and a running child is sent
/// that signal unless it came from the terminal (SIGKILL 5 s later if the
/// child is still there) and reaped; the
/// error is then errInterrupted. Safe to call from several threads.
ProcessResult runCommand(const Command& command);

/// How the two children of a pipeline ended.
struct PipelineResult {
  ProcessResult first;
  ProcessResult second;  ///< its error stays ok when `first` could not be started
};

/// Runs `first` with its standard output piped into the standard input of
/// `second` (first.stdoutMode is not used, and mergeIntoStdout sends its
/// standard error into the pipe too), both to their ends; streams, spawns
/// and interrupts as runCommand, for both children at once. When `second`
/// cannot be started, `first` meets a closed pipe. Safe to call from
/// several threads.
PipelineResult runPipeline(const Command& first, const Command& second);

/// The tool's own environment as a Command::env list, with `name` set to
/// `value` (an inherited `name` replaced). Safe from several threads while
/// nothing changes the environment.
std::vector<std::string> environmentWith(const std::string& name, const std::string& value);

/// The tool's own environment as a Command::env list, less the variables
/// named in `removed`. Safe from several threads while nothing changes the
/// environment.
std::vector<std::string> environmentWithout(std::initializer_list<std::string_view> removed);

/// The value of the tool's environment variable `name`, "" when it is not
/// set. Safe from several threads while nothing changes the environment.
std::string envOrEmpty(const char* name);

/// The executable's path as found on the tool's PATH, or the error
/// `exec: "<name>": executable file not found in $PATH`. A name holding a
/// "/" is checked and used as it is; a match found through a relative PATH
/// element is refused ("... cannot run executable found relative to
/// current directory").
Result<std::string> lookPath(const std::string& program);

/// The text form for log lines: the path as found on the search path (the
/// bare name when not found), then each argument after one blank, unquoted.
std::string commandText(const Command& command);

/// How many processors this process may run on (its CPU affinity: one
/// under `taskset -c 0`), at least 1: the default number of jobs run side
/// by side.
int processorCount();

}  // namespace quarnel
