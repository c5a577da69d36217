/*
 * Spreads work over the calling thread and helper threads. forEachIndex builds on runWorkers, its
 * workers sharing one atomic counter and a stop flag.
 */
#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace quarnel {

int runWorkers(int threads, const std::function<void(int slot)>& worker) {
  std::vector<std::thread> helpers;
  for (int slot = 1; slot < threads; ++slot) {
    try {
      helpers.emplace_back(worker, slot);
    } catch (const std::system_error&) {
      break;  // no more threads: the work is shared among those there are
    }
  }
  worker(0);
  for (std::thread& helper : helpers) helper.join();
  return static_cast<int>(helpers.size()) + 1;
}

void forEachIndex(size_t count, int threads, const std::function<bool(int slot, size_t i)>& work,
                  const std::function<void(int slot)>& slotDone) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  // Asking for 8 threads with 3 items gives 3 workers; 0 threads gives 1.
  const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count));
  runWorkers(workers, [&](int slot) {
    // The increment claims an index for one worker alone; an index claimed after the stop is
    // dropped without a call.
    for (size_t i = next++; i < count && !stopped; i = next++) {
      if (!work(slot, i)) stopped = true;
    }
    if (slotDone) slotDone(slot);
  });
}

}  // namespace quarnel
