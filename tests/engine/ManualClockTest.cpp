#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/Clocks.h"

namespace tether {
namespace {

// Workers wait for deadlines spread over the frames while the main thread advances the clock a
// frame at a time; each wakes once the clock has passed its deadline, and none is left asleep.
TEST(ManualClockTest, EveryWaiterWakesOnceTheClockPassesItsDeadline) {
    constexpr int WORKERS = 8;
    constexpr int ROUNDS = 200;
    constexpr double FRAME = 1.0 / 60.0;
    ManualClock clock;
    std::atomic<int> early{0};
    std::atomic<int> woken{0};
    std::vector<std::jthread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&, w](std::stop_token stop) {
            for (int round = 0; round < ROUNDS; ++round) {
                double deadline = (round * WORKERS + w + 1) * FRAME * 0.5;
                if (!clock.WaitUntil(deadline, stop)) return;
                if (clock.Monotonic() < deadline) ++early;
                ++woken;
            }
        });
    }
    double end = (ROUNDS * WORKERS + 1) * FRAME * 0.5;
    while (clock.Monotonic() < end) {
        clock.Advance(FRAME);
        std::this_thread::yield();
    }
    for (std::jthread& worker : workers) worker.join();
    EXPECT_EQ(woken.load(), WORKERS * ROUNDS);
    EXPECT_EQ(early.load(), 0);
}

}  // namespace
}  // namespace tether
