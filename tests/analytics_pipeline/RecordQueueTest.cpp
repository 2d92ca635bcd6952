/*
 * Exercises a queue that carries text records from the threads that push them to a worker that
 * takes them in chunks. A record passes through three steps: a push numbers it, a take hands it
 * out, and a separate mark reports it handled, which is what the waiting calls look for. Taking
 * alone therefore releases no waiter. The single-threaded tests pin down the numbering and counts,
 * with timeouts of 0.0 so that a wait only checks the present state. The threaded ones run a real
 * worker until a stop ends its loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "analytics/pipeline/RecordQueue.h"

namespace tether {
namespace {

// Takes what is queued but never marks it handled, so a test that needs the records finished calls
// MarkHandled itself. Call it only after a push or a stop, since a take from an empty, running
// queue waits. The records are copied into strings before the chunks go back, because a
// string_view does not own its bytes.
std::vector<std::string> TakeAll(RecordQueue& queue) {
    std::vector<std::string> records;
    std::vector<RecordQueue::Chunk> chunks;
    if (!queue.Take(chunks)) return records;
    for (const RecordQueue::Chunk& chunk : chunks) {
        chunk.ForEach([&](std::string_view record) { records.emplace_back(record); });
    }
    queue.GiveBack(chunks);
    return records;
}

TEST(RecordQueueTest, RecordsComeOutWholeAndInOrderAcrossChunks) {
    RecordQueue queue;
    // An empty record, records that fill a chunk to its end, and one larger than a chunk.
    std::vector<std::string> pushed{"",
                                    "a",
                                    std::string(RecordQueue::CHUNK_BYTES - 4 - 1 - 4, 'x'),
                                    "next chunk",
                                    std::string(3 * RecordQueue::CHUNK_BYTES, 'y'),
                                    "after the big one"};
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        // Numbers start at 1 and run on across takes: these six records get 1 to 6, and "again"
        // below gets 7.
        EXPECT_EQ(queue.Push(pushed[i]), i + 1);
    }
    EXPECT_EQ(TakeAll(queue), pushed);
    // The chunks kept come back empty.
    EXPECT_EQ(queue.Push("again"), pushed.size() + 1);
    EXPECT_EQ(TakeAll(queue), std::vector<std::string>{"again"});
}

TEST(RecordQueueTest, ARecordCountsAsHandledOnlyOnceMarked) {
    RecordQueue queue;
    std::uint64_t first = queue.Push("one");
    std::uint64_t second = queue.Push("two");
    EXPECT_EQ(queue.Pending(), 2u);
    EXPECT_FALSE(queue.WaitUntilHandled(first, 0.0));
    TakeAll(queue);
    EXPECT_FALSE(queue.WaitUntilHandled(first, 0.0));  // taken is not written
    // Marks name no record, only how many: they apply in push order, so this one finishes "one"
    // and leaves "two" pending.
    queue.MarkHandled(1, 1);
    EXPECT_TRUE(queue.WaitUntilHandled(first, 0.0));
    EXPECT_FALSE(queue.WaitUntilAllHandled(0.0));
    queue.MarkHandled(1, 1);
    EXPECT_TRUE(queue.WaitUntilHandled(second, 0.0));
    EXPECT_TRUE(queue.WaitUntilAllHandled(0.0));
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(RecordQueueTest, StopHandsOutWhatIsLeftAndCloseDropsTheRest) {
    RecordQueue queue;
    queue.Push("kept");
    queue.Stop();
    EXPECT_EQ(TakeAll(queue), std::vector<std::string>{"kept"});
    std::vector<RecordQueue::Chunk> chunks;
    EXPECT_FALSE(queue.Take(chunks));  // stopped and empty: no wait

    queue.Push("never taken");
    queue.Push("nor this");
    EXPECT_EQ(queue.Close(), 2u);
    // A push after the close is dropped at once; none of them leaves a record pending.
    std::uint64_t late = queue.Push("late");
    EXPECT_EQ(queue.DroppedAfterClose(), 3u);
    queue.MarkHandled(1, 1);  // "kept", written
    // The late record is the fourth pushed. One marked and three dropped make four handled, so the
    // wait for it succeeds at once.
    EXPECT_TRUE(queue.WaitUntilHandled(late, 0.0));
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(RecordQueueTest, ADroppedRecordThatMakesNoEventIsHandledButNotCountedLost) {
    // The predicate picks the records that count as events. The others are still numbered and
    // still have to be handled.
    RecordQueue queue([](std::string_view record) { return record.starts_with("event"); });
    queue.Push("fields");
    queue.Push("event 1");
    queue.Push("event 2");
    EXPECT_EQ(queue.Close(), 2u);
    std::uint64_t late = queue.Push("fields");
    queue.Push("event 3");
    // Two events dropped by the close and "event 3" after it; neither "fields" record is in the
    // sum.
    EXPECT_EQ(queue.DroppedAfterClose(), 3u);
    // Pushes are numbered even after the close, so late + 1 is the number of "event 3".
    EXPECT_TRUE(queue.WaitUntilHandled(late + 1, 0.0));
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(RecordQueueTest, OnlyTheRecordsThatCountAreCountedPending) {
    RecordQueue queue([](std::string_view record) { return record.starts_with("event"); });
    queue.Push("fields");
    queue.Push("event 1");
    queue.Push("event 2");
    EXPECT_EQ(queue.Pending(), 3u);
    EXPECT_EQ(queue.CountedPending(), 2u);
    TakeAll(queue);
    // The first argument is the number of records handled, the second how many of those count.
    queue.MarkHandled(2, 1);  // the fields and the first event
    EXPECT_EQ(queue.CountedPending(), 1u);
    queue.Push("fields");
    queue.Push("event 3");
    // Two records are dropped here, but only "event 3" counts.
    EXPECT_EQ(queue.Close(), 1u);
    EXPECT_EQ(queue.CountedPending(), 1u);  // "event 2": taken, not written yet
    queue.MarkHandled(1, 1);
    EXPECT_EQ(queue.CountedPending(), 0u);
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(RecordQueueTest, AWorkerTakesEveryRecordOfAnotherThreadInOrder) {
    RecordQueue queue;
    constexpr int COUNT = 20000;
    std::vector<std::string> taken;
    std::thread worker([&] {
        std::vector<RecordQueue::Chunk> chunks;
        // Take returns false only when the queue is stopped and empty, so the worker drains
        // everything before join returns. The main thread reads taken only after that join, which
        // is why it needs no lock.
        while (queue.Take(chunks)) {
            std::uint64_t records = 0;
            for (const RecordQueue::Chunk& chunk : chunks) {
                chunk.ForEach([&](std::string_view record) {
                    taken.emplace_back(record);
                    ++records;
                });
            }
            queue.GiveBack(chunks);
            queue.MarkHandled(records, records);
        }
    });
    std::uint64_t last = 0;
    for (int i = 0; i < COUNT; ++i) last = queue.Push("record " + std::to_string(i));
    EXPECT_TRUE(queue.WaitUntilHandled(last, 30.0));
    queue.Stop();
    worker.join();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(COUNT));
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ(taken[i], "record " + std::to_string(i));
}

// A worker holding lines it has not handed on waits a linger for more, and hands them on when
// nothing comes or someone waits for them; stopped and empty, it ends.
TEST(RecordQueueTest, ALingerGivesWhatCameOrNothingAndEndsOnceStopped) {
    RecordQueue queue;
    std::vector<RecordQueue::Chunk> chunks;
    queue.Push("came");
    ASSERT_TRUE(queue.Take(chunks, /*linger=*/true));
    EXPECT_EQ(chunks.size(), 1u);
    queue.GiveBack(chunks);
    // True with no chunks means the linger is over; false is kept for the end of the queue.
    EXPECT_TRUE(queue.Take(chunks, /*linger=*/true));  // nothing came: time to hand on
    EXPECT_TRUE(chunks.empty());
    queue.Stop();
    EXPECT_FALSE(queue.Take(chunks, /*linger=*/true));
}

TEST(RecordQueueTest, AWorkerThatHoldsWhatItTookStillHandsOnEveryRecordToAWaiter) {
    RecordQueue queue;
    constexpr int COUNT = 20000;
    std::vector<std::string> taken;
    std::thread worker([&] {
        std::vector<RecordQueue::Chunk> chunks;
        std::uint64_t held = 0;
        // Lingers only while unmarked records are held. With none held, nobody can be waiting on
        // this worker, so it may block until the next push.
        while (queue.Take(chunks, held > 0)) {
            if (chunks.empty()) {
                queue.MarkHandled(held, held);
                held = 0;
                continue;
            }
            for (const RecordQueue::Chunk& chunk : chunks) {
                chunk.ForEach([&](std::string_view record) {
                    taken.emplace_back(record);
                    ++held;
                });
            }
            queue.GiveBack(chunks);
        }
        // Covers a Take that returns false while records are still held; without it they would
        // stay pending. Here the wait before Stop has already brought held to 0.
        queue.MarkHandled(held, held);
    });
    std::uint64_t last = 0;
    for (int i = 0; i < COUNT; ++i) {
        last = queue.Push("record " + std::to_string(i));
        // Now and then someone waits for what was pushed so far.
        if (i % 5000 == 4999) {
            // Reached four times, after records 5000, 10000, 15000 and 20000. Each wait can end
            // only if the worker gets an empty take and marks what it holds.
            EXPECT_TRUE(queue.WaitUntilHandled(last, 30.0)) << i;
        }
    }
    EXPECT_TRUE(queue.WaitUntilAllHandled(30.0));
    queue.Stop();
    worker.join();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(COUNT));
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ(taken[i], "record " + std::to_string(i));
}

}  // namespace
}  // namespace tether
