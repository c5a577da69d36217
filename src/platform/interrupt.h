// SIGINT, SIGTERM and SIGHUP as a recorded request to stop, not a sudden end.
//
// How an interrupt travels:
// - installInterruptHandlers() sets handlers that only record the first
//   signal (an atomic) and write one byte into a self-pipe whose read end is
//   never drained: once a signal has come, interruptFd() stays readable for
//   good, so every poll loop that watches it wakes at once, in every thread,
//   however late it starts waiting.
// - The wait loops of the platform watch it: runCommand ends its child (the
//   signal forwarded, SIGKILL after a grace period) and returns an error
//   recognised by isInterrupted(); the HTTP client aborts its transfer (within
//   about a second) and fails the same way; copyAll stops between chunks.
// - Callers unwind with those errors like with any other, up to the top of
//   the command, which removes what the run made and ends the process with
//   exitForInterrupt(). The clean-up runs on the normal flow, never in the
//   handler.
// - A second signal, a second or more after the first, ends the process at
//   once by that signal, without any clean-up. One sooner is taken for the
//   first sent twice (to the process group, and forwarded by a parent) and
//   ignored.
//
// Every function here may be called from any thread; none takes a lock.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// Installs the recording handlers for SIGINT, SIGTERM and SIGHUP (and makes
/// the self-pipe). Call once, early in main, before other threads start; a
/// second call does nothing. Without it, nothing is ever recorded and the
/// signals keep their default action.
void installInterruptHandlers();

/// The number of the first signal recorded, 0 while none has come.
int pendingInterrupt();

/// Whether the first signal came from the terminal (Ctrl-C, a hang-up): the
/// kernel sends those to the whole foreground process group, so children
/// have it already and are not sent it again.
bool interruptFromTerminal();

/// The read end of the self-pipe: readable from the first signal on, for
/// ever (nobody reads it). -1 before installInterruptHandlers. Only to be
/// polled, never read or closed.
int interruptFd();

/// The named error "interrupted", returned (possibly wrapped) by runCommand,
/// httpGet, httpGetToFile and copyAll when a signal was recorded.
const Error& errInterrupted();

/// Whether `err` or one of its causes is errInterrupted.
bool isInterrupted(const Error& err);

/// The signal's name as the tool prints it: "interrupt", "terminated",
/// "hangup", ...; "signal N" for a number without a name.
std::string signalName(int sig);

/// Waits for the background removals (finishBackgroundRemovals), flushes
/// standard output and standard error, then ends the process by `sig`
/// itself (default action restored, so a waiting shell sees the signal:
/// status 128 + sig, and a loop around the tool stops). Falls back to
/// _exit(128 + sig).
[[noreturn]] void exitForInterrupt(int sig);

/// Ends an interrupted run: logs "Interrupted by signal: <name>" followed by
/// ", removed " and the things named in `removed` ("a", "a and b", "a, b and
/// c"), then ends the process by the recorded signal (SIGINT when none).
[[noreturn]] void exitInterrupted(const std::vector<std::string>& removed);

}  // namespace quarnel
