// The live size line on standard output while a checkout or download runs.
//
// How the indicator lives beside the main flow:
// - A step starts one with startProgress (or a ProgressIndicator handle),
//   which runs the size line on a detached redraw thread (redraw.h). The
//   thread owns copies of the prefix and the path and a shared_ptr to the
//   stop notification; it shares nothing else with the main flow.
// - The notification is a one-shot flag under a mutex with a condition
//   variable: giving it wakes a waiting indicator at once, and every later
//   wait returns at once. The step gives it on every way out (the handle's
//   destructor) and never waits for the thread.
// - After the notification the thread may still finish the pass it is in
//   (one walk, one line) and then writes the closing "\r". If the process
//   ends meanwhile, nothing breaks: the command line always leaves through
//   exitProcess (_exit), so no static destructor runs under the thread, and
//   the thread touches no global state anyway (no iostreams, no stdio, no
//   logger: plain write(2) calls on fd 1, the tree walk, the clock). The
//   notification outlives whichever side lets go of it last.
// - If no thread can be started, the step simply runs without an indicator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "terminal/redraw.h"

namespace quarnel {

/// A byte count in KiB, MiB, GiB or TiB with two decimals; exact powers
/// fall into the lower unit (1048576 is "1024.00 KiB").
std::string humanizeBytes(int64_t b);

/// Shows "<prefix>: <size of path>" on standard output, rewritten in place
/// every 250 ms while standard output is a terminal, until `done` is given;
/// then writes a lone "\r" and returns. Runs on the calling thread.
void progressSize(const std::string& prefix, const std::string& path, StopNotification& done);

/// Starts progressSize on a detached thread of its own with copies of
/// `prefix` and `path`; returns the notification that stops it. Never waits.
std::shared_ptr<StopNotification> startProgress(std::string prefix, std::string path);

/// An indicator for the length of a scope: started on construction, the
/// stop notification given by stop() or at the latest by the destructor,
/// so every way out of the step stops it.
class ProgressIndicator {
 public:
  ProgressIndicator(std::string prefix, std::string path);
  ~ProgressIndicator();
  ProgressIndicator(const ProgressIndicator&) = delete;
  ProgressIndicator& operator=(const ProgressIndicator&) = delete;
  /// Gives the stop notification; later calls do nothing.
  void stop();

 private:
  std::shared_ptr<StopNotification> done_;
};

}  // namespace quarnel
