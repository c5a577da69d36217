// The one redraw loop behind every line drawn in place on the terminal: a
// draw function called at once and then at a fixed interval until a stop
// notification is given, then a closing function called once. The users
// (progress.h, status_line.h) only say what to draw and how often.
//
// Thread rules:
// - StopNotification is safe from any number of threads.
// - redrawUntil runs on the calling thread; `draw` and `last` run there too.
// - startDetachedRedraw runs the loop on a detached thread that owns `draw`
//   and `last` and shares only the notification with the caller; nobody
//   ever waits for it. Its functions must touch no global state that the
//   process tears down at exit.
// - RedrawThread runs the loop on a thread that stop() (or the destructor)
//   ends and joins; call start/stop from one thread. `draw` and `last` run
//   on the redraw thread and must lock whatever they share with the caller.
// - Where no thread can be started, nothing is drawn and the caller goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quarnel {

/// A one-shot stop notification, shared between a step and its redraw loop.
struct StopNotification {
  /// Gives the notification; waking any waiter. Giving it again does nothing.
  void give();
  /// Waits until the notification is given or `timeout` has passed; returns
  /// whether it was given.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool given_ = false;
};

/// Calls `draw`, then again every `interval` until `stop` is given (a
/// notification already given still gets one call), then `last` once.
void redrawUntil(std::chrono::milliseconds interval, StopNotification& stop,
                 const std::function<void()>& draw, const std::function<void()>& last);

/// Runs redrawUntil on a detached thread of its own; returns the
/// notification that stops it. Never waits.
std::shared_ptr<StopNotification> startDetachedRedraw(std::chrono::milliseconds interval,
                                                      std::function<void()> draw,
                                                      std::function<void()> last);

/// A redraw loop on a thread that is joined when it stops.
class RedrawThread {
 public:
  RedrawThread() = default;
  ~RedrawThread();  ///< stop()
  RedrawThread(const RedrawThread&) = delete;
  RedrawThread& operator=(const RedrawThread&) = delete;

  /// Starts redrawUntil on a new thread; once per object.
  void start(std::chrono::milliseconds interval, std::function<void()> draw,
             std::function<void()> last);
  /// Gives the stop notification and waits until `last` has run; later
  /// calls, and calls without a running thread, do nothing.
  void stop();

 private:
  std::shared_ptr<StopNotification> stop_ = std::make_shared<StopNotification>();
  std::thread thread_;
};

}  // namespace quarnel
