// A route of the test network that interrupts the run waiting for it:
// for the end-to-end tests of what a signal leaves behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testnet.h"

namespace e2e {

// A route that, on its first request, sends a signal to the running quarnel
// and holds its answer until released (or for half a minute): the run is
// interrupted while it waits for exactly this answer. What TMPDIR and the
// current directory held at that moment is kept for the test.
struct Stall {
  int answeredFirst = 0;     // requests answered with `early` before the one that hangs
  testnet::Response early{};
  std::mutex mu;
  std::condition_variable cv;
  pid_t pid = 0;
  bool signalled = false;
  bool released = false;
  std::vector<std::string> tmpAtSignal, cwdAtSignal;
};

// `interrupt` is called with the process id, under the stall's lock.
inline testnet::Handler stallingHandler(std::shared_ptr<Stall> stall, std::function<void(pid_t)> interrupt,
                                 std::string tmpDir, std::string cwd) {
  return [stall, interrupt, tmpDir, cwd](const testnet::Request&) {
    std::unique_lock<std::mutex> lock(stall->mu);
    if (stall->answeredFirst > 0) {
      --stall->answeredFirst;
      return stall->early;
    }
    if (!stall->signalled) {
      stall->cv.wait_for(lock, std::chrono::seconds(30), [&] { return stall->pid != 0; });
      stall->signalled = true;
      stall->tmpAtSignal = testnet::listTree(tmpDir);
      stall->cwdAtSignal = testnet::listTree(cwd);
      if (stall->pid != 0) interrupt(stall->pid);
      stall->cv.wait_for(lock, std::chrono::seconds(30), [&] { return stall->released; });
    }
    testnet::Response r;
    r.status = 503;
    r.body = "released\n";
    return r;
  };
}

inline void release(Stall& stall) {
  std::lock_guard<std::mutex> lock(stall.mu);
  stall.released = true;
  stall.cv.notify_all();
}

}  // namespace e2e
