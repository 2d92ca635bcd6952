/*
 * Checks when and in what order posted tasks run, and how threads waiting on a manual clock wake.
 * Time moves only through Advance, and due tasks run only inside RunDue.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/Clocks.h"
#include "platform/MainLoop.h"

namespace tether {
namespace {

TEST(MainLoop, TasksRunInDueOrderOnTheManualClock) {
    ManualClock clock;
    MainLoop loop(clock);
    std::vector<std::string> ran;
    loop.PostAfter(2.0, [&] { ran.push_back("after2"); });
    loop.PostAfter(1.0, [&] { ran.push_back("after1"); });
    loop.Post([&] { ran.push_back("now"); });
    TaskId every = loop.PostEvery(1.5, [&] { ran.push_back("every"); });
    loop.RunDue();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    clock.Advance(1.0);
    loop.RunDue();
    // This jump from 1 to 2 passes both 1.5 and 2.0, and the repeating task goes first because it
    // was due first.
    clock.Advance(1.0);
    loop.RunDue();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "after1", "every", "after2"}));
    loop.Cancel(every);
    clock.Advance(10.0);
    EXPECT_EQ(loop.RunDue(), 0);
}

TEST(MainLoop, PostFromWorkersKeepsTheirOrder) {
    ManualClock clock;
    MainLoop loop(clock);
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) loop.Post([&ran, i] { ran.push_back(i); });
    });
    // Joining first ensures that all 100 tasks are posted before the single RunDue.
    worker.join();
    loop.RunDue();
    ASSERT_EQ(ran.size(), 100u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
}

TEST(MainLoop, AWaitingWorkerWakesWhenTheManualClockPassesItsDeadline) {
    ManualClock clock;
    std::atomic<bool> woke{false};
    std::jthread worker([&](std::stop_token stop) {
        if (clock.WaitUntil(5.0, stop)) woke = true;
    });
    clock.Advance(4.0);
    EXPECT_FALSE(woke.load());
    // The total is now exactly 5, and reaching the deadline is enough to wake the worker.
    clock.Advance(1.0);
    worker.join();
    EXPECT_TRUE(woke.load());
    // A stop request ends a wait that would never finish.
    std::jthread stopped([&](std::stop_token stop) { EXPECT_FALSE(clock.WaitUntil(1e9, stop)); });
    stopped.request_stop();
}

}  // namespace
}  // namespace tether
