// Work shared among threads, in the two forms the commands need: a fixed
// count of items handed out in order (forEachIndex), and a queue that the
// workers add to while it runs (WorkQueue). The calling thread is always
// one of the workers (slot 0), so a thread that cannot be started (a
// system out of threads) only means fewer workers: the work is done either
// way, and no caller handles that case on its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace quarnel {

/// Runs `worker(slot)` on this thread as slot 0 and on up to `threads` - 1
/// new threads as slots 1, 2, ...; returns when every one has returned.
/// `threads` below 1 counts as 1. Threads that cannot be started are left
/// out (their slots never run). Returns how many workers ran.
int runWorkers(int threads, const std::function<void(int slot)>& worker);

/// Calls `work(slot, i)` once for each i in [0, count), handed out in
/// increasing order, on at most min(threads, count) workers (runWorkers).
/// When a call returns false no further index is handed out (those under
/// way end). `slotDone`, when set, runs on each worker after its last item.
/// `work` must be safe to call from several threads at once.
void forEachIndex(size_t count, int threads, const std::function<bool(int slot, size_t i)>& work,
                  const std::function<void(int slot)>& slotDone = {});

/// A queue of items that grows while it is worked on: `work` may push
/// more. run() returns when the queue is empty and no item is under way, or
/// after stop() once the items under way have ended. push() and stop() are
/// safe from any thread; run() is called once.
template <typename Item>
class WorkQueue {
 public:
  void push(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_one();
  }

  /// No further item is handed out; the workers waiting return.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  /// Works the queue on up to `threads` workers (runWorkers): each takes
  /// the oldest item and calls `work(slot, item)` without the queue's lock.
  void run(int threads, const std::function<void(int slot, Item& item)>& work) {
    runWorkers(threads, [&](int slot) {
      std::unique_lock lock(mutex_);
      for (;;) {
        changed_.wait(lock, [this] { return stopped_ || !items_.empty() || running_ == 0; });
        if (stopped_ || items_.empty()) break;  // stopped, or nothing left and nothing under way
        Item item = std::move(items_.front());
        items_.pop_front();
        ++running_;
        lock.unlock();
        work(slot, item);
        lock.lock();
        --running_;
        changed_.notify_all();  // what it pushed, or the end of the queue
      }
      changed_.notify_all();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  int running_ = 0;
  bool stopped_ = false;
};

}  // namespace quarnel
