/*
 * Checks a draw loop that repeats a callback at an interval until a stop notification is given,
 * then makes one closing call. The loop is run directly, through an object that owns its start and
 * stop, and detached from the caller. Callbacks record what happened in a string, atomics or
 * further notifications. Long intervals keep a second draw out of reach, so a quick end can only
 * come from the stop.
 */
#include "terminal/redraw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace quarnel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(RedrawUntil, DrawsAtOnceAndEveryIntervalThenClosesOnce) {
  struct Case {
    const char* name;
    milliseconds stopAfter;  // 0: given before the loop starts
    int minDraws;
    int maxDraws;
  };
  // With 100 ms between draws and a stop at 500 ms, about five or six draws are expected; 3 to 8
  // leaves room for a slow or uneven scheduler.
  for (const Case& c : {Case{"given first", milliseconds(0), 1, 1},
                        Case{"given after several intervals", milliseconds(500), 3, 8}}) {
    StopNotification stop;
    if (c.stopAfter.count() == 0) stop.give();
    std::string calls;
    std::thread giver([&] {
      std::this_thread::sleep_for(c.stopAfter);
      stop.give();
    });
    redrawUntil(milliseconds(100), stop, [&] { calls += 'd'; }, [&] { calls += 'l'; });
    giver.join();
    ASSERT_FALSE(calls.empty()) << c.name;
    EXPECT_EQ(calls.back(), 'l') << c.name;
    const auto draws = static_cast<int>(calls.size()) - 1;
    // The first 'l' must also be the last character, so there is one closing call and no draw
    // after it: "dddddl" has size 6, 5 draws and its 'l' at index 5.
    EXPECT_EQ(calls.find('l'), calls.size() - 1) << c.name << ": " << calls;
    EXPECT_GE(draws, c.minDraws) << c.name << ": " << calls;
    EXPECT_LE(draws, c.maxDraws) << c.name << ": " << calls;
  }
}

TEST(RedrawThread, StopWakesTheLoopAndReturnsAfterTheClosingCall) {
  std::atomic<int> draws{0};
  std::atomic<bool> closed{false};
  RedrawThread redraw;
  redraw.start(milliseconds(60000), [&] { ++draws; }, [&] { closed = true; });
  while (draws.load() == 0) std::this_thread::sleep_for(milliseconds(1));
  const auto before = steady_clock::now();
  redraw.stop();
  // Well below the interval: stop() does not sit out the wait.
  EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(draws.load(), 1);
  redraw.stop();  // again: nothing happens
}

TEST(RedrawThread, StopWithoutStartDoesNothing) {
  RedrawThread redraw;
  redraw.stop();
  redraw.stop();
}

TEST(StartDetachedRedraw, CallerNeverWaitsAndTheLoopClosesAfterTheStop) {
  // The lambdas hold shared pointers by value because the detached loop may still be running one
  // of them when the test body returns.
  auto closed = std::make_shared<StopNotification>();
  auto drawn = std::make_shared<StopNotification>();
  const auto before = steady_clock::now();
  auto stop = startDetachedRedraw(
      milliseconds(60000), [drawn] { drawn->give(); }, [closed] { closed->give(); });
  ASSERT_TRUE(drawn->waitFor(milliseconds(10000)));
  EXPECT_FALSE(closed->waitFor(milliseconds(50)));
  stop->give();
  EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_TRUE(closed->waitFor(milliseconds(10000)));
}

}  // namespace
}  // namespace quarnel
