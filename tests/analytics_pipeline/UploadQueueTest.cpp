#include <gtest/gtest.h>

#include "analytics/pipeline/UploadQueue.h"

namespace tether {
namespace {

TEST(UploadQueueTest, BackOffFollowsTheTableThenStaysAtItsLastEntry) {
    struct Case {
        int tries;
        int delay;
    };
    for (Case c : {Case{1, 4}, {2, 8}, {3, 15}, {4, 30}, {5, 60}, {6, 90}, {7, 90}, {1000, 90}}) {
        EXPECT_EQ(UploadQueue::BackOffDelay(c.tries), c.delay) << c.tries << " tries";
        EXPECT_EQ(UploadQueue::NextProcessDate(c.tries, 100.0), 100.0 + c.delay);
    }
}

TEST(UploadQueueTest, DecisionsFollowTheFilesStateAndTheTime) {
    UploadQueue queue;
    const std::string file = "events_1767225600.jsonl";
    // Each step: what happens at `now`, and what the queue answers or gives.
    EXPECT_EQ(queue.Take(file, 0.0), SendDecision::Send);  // first sight: in process
    EXPECT_EQ(queue.Take(file, 1.0), SendDecision::BeingProcessed);
    EXPECT_EQ(queue.Failed(file, 5.0), 4);  // waits until 9
    EXPECT_EQ(queue.Take(file, 8.9), SendDecision::TooEarly);
    EXPECT_EQ(queue.Take(file, 9.0), SendDecision::Send);  // in process again
    EXPECT_EQ(queue.Take(file, 9.5), SendDecision::BeingProcessed);
    EXPECT_EQ(queue.Failed(file, 10.0), 8);
    auto state = queue.State(file);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Status, FileProcessStatus::Waiting);
    EXPECT_EQ(state->NumberOfTries, 2);
    EXPECT_EQ(state->NextProcessDate, 18.0);
    queue.Forget(file);
    EXPECT_FALSE(queue.State(file));
    // A failure for a file the queue does not know changes nothing.
    EXPECT_EQ(queue.Failed(file, 20.0), std::nullopt);
    EXPECT_FALSE(queue.State(file));
}

}  // namespace
}  // namespace tether
