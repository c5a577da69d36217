/*
 * Repeats a draw function with a timed wait on a shared flag between calls, so a stop cuts the
 * pause short instead of waiting it out. The detached and the joined thread run the same loop, and
 * each thread's closure holds its own reference to the flag.
 */
#include "terminal/redraw.h"

#include <system_error>
#include <utility>

namespace quarnel {

void StopNotification::give() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    given_ = true;
  }
  // Called after the lock is released, so a woken waiter does not run straight into a held mutex.
  cv_.notify_all();
}

bool StopNotification::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before sleeping and after each wakeup, so an earlier give() is not
  // missed and a spurious wakeup does not end the wait.
  return cv_.wait_for(lock, timeout, [this] { return given_; });
}

void redrawUntil(std::chrono::milliseconds interval, StopNotification& stop,
                 const std::function<void()>& draw, const std::function<void()>& last) {
  do {
    draw();
  } while (!stop.waitFor(interval));
  last();
}

std::shared_ptr<StopNotification> startDetachedRedraw(std::chrono::milliseconds interval,
                                                      std::function<void()> draw,
                                                      std::function<void()> last) {
  auto stop = std::make_shared<StopNotification>();
  try {
    std::thread([interval, draw = std::move(draw), last = std::move(last), stop] {
      redrawUntil(interval, *stop, draw, last);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the step runs without its line.
  }
  return stop;
}

RedrawThread::~RedrawThread() { stop(); }

void RedrawThread::start(std::chrono::milliseconds interval, std::function<void()> draw,
                         std::function<void()> last) {
  // Assigning over a joinable std::thread would terminate the process.
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([interval, draw = std::move(draw), last = std::move(last), stop = stop_] {
      redrawUntil(interval, *stop, draw, last);
    });
  } catch (const std::system_error&) {
    // No thread to spare: the run goes on without its line.
  }
}

void RedrawThread::stop() {
  stop_->give();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quarnel
