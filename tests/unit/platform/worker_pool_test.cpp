#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// Every index is worked exactly once, on no more workers than asked for
// (nor than items), and slot 0 is always one of them.
TEST(WorkerPool, FixedCountWorksEachIndexOnce) {
  struct Case {
    size_t count;
    int threads;
  };
  const Case cases[] = {{0, 4}, {1, 8}, {5, 1}, {100, 4}, {3, 16}, {7, 0}, {7, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) + " threads");
    std::vector<std::atomic<int>> seen(c.count);
    std::mutex mutex;
    std::set<int> slots, done;
    forEachIndex(
        c.count, c.threads,
        [&](int slot, size_t i) {
          ++seen[i];
          std::lock_guard lock(mutex);
          slots.insert(slot);
          return true;
        },
        [&](int slot) {
          std::lock_guard lock(mutex);
          done.insert(slot);
        });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i].load(), 1) << "index " << i;
    const size_t most = std::min<size_t>(c.count, static_cast<size_t>(std::max(c.threads, 1)));
    EXPECT_LE(slots.size(), most);
    for (int slot : slots) EXPECT_TRUE(slot >= 0 && static_cast<size_t>(slot) < most) << slot;
    EXPECT_TRUE(std::includes(done.begin(), done.end(), slots.begin(), slots.end()));
  }
}

// A call that returns false stops the handing out: on one worker nothing
// after it runs.
TEST(WorkerPool, FalseStopsTheHandingOut) {
  std::vector<size_t> worked;
  forEachIndex(10, 1, [&](int, size_t i) {
    worked.push_back(i);
    return i != 3;
  });
  EXPECT_EQ(worked, (std::vector<size_t>{0, 1, 2, 3}));
}

// The queue grows while it runs: each item n below the bound pushes 2n+1
// and 2n+2, so the whole tree is worked, each item once, whatever the
// number of workers; stop() ends it early with nothing left waiting.
TEST(WorkerPool, QueueThatWorkersAddTo) {
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkQueue<int> queue;
    std::mutex mutex;
    std::multiset<int> worked;
    queue.push(0);
    queue.run(threads, [&](int, int& n) {
      if (n < 500) {
        queue.push(2 * n + 1);
        queue.push(2 * n + 2);
      }
      std::lock_guard lock(mutex);
      worked.insert(n);
    });
    ASSERT_EQ(worked.size(), 1001u);
    for (int n = 0; n <= 1000; ++n) EXPECT_EQ(worked.count(n), 1u) << n;
  }
  WorkQueue<int> queue;
  std::atomic<int> calls{0};
  for (int n = 0; n < 50; ++n) queue.push(n);
  queue.run(4, [&](int, int&) {
    ++calls;
    queue.stop();
  });
  EXPECT_GE(calls.load(), 1);
  EXPECT_LE(calls.load(), 4);
}

}  // namespace
}  // namespace quarnel
