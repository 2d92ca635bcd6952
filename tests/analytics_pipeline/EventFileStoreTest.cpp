#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "analytics/pipeline/EventFileStore.h"
#include "analytics_common/AnalyticsFixture.h"
#include "analytics_common/TempDir.h"
#include "engine/Clocks.h"

namespace tether {
namespace {

namespace fs = std::filesystem;

class EventFileStoreTest : public ::testing::Test {
  protected:
    void Start(int maxEventsPerFile = 50) {
        bool ready = false;
        store.Start(maxEventsPerFile, [&] { ready = true; });
        ASSERT_TRUE(store.WaitUntilIdle(30.0));
        loop.RunDue();
        ASSERT_TRUE(ready);
    }
    // A batch of `lines` lines with ids from `first` on, and `records` records in all (a record
    // may make no line).
    static EventFileStore::Batch Lines(int first, int lines, int records = -1) {
        EventFileStore::Batch batch;
        for (int i = first; i < first + lines; ++i) {
            batch.bytes += R"({"id":")" + std::to_string(i) + "\"}\n";
            batch.ends.push_back(batch.bytes.size());
        }
        batch.records = static_cast<std::uint64_t>(records < 0 ? lines : records);
        return batch;
    }
    // Every event file in the folder, by name, with its lines.
    std::map<std::string, std::vector<std::string>> Files() const {
        std::map<std::string, std::vector<std::string>> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path());
            auto& lines = files[entry.path().filename().string()];
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        return files;
    }
    int UpdatedLines() const {
        auto messages = captured->Messages(LogLevel::Info);
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](auto& m) {
            return m.ends_with("Events file name updated");
        }));
    }

    test::TempDir data{"tether-store"};
    std::string folder = data.Path().string() + "/events/";
    ManualClock clock{WallTime(std::chrono::seconds(1'700'000'000))};
    MainLoop loop{clock};
    Log log;
    std::shared_ptr<CapturingLogSink> captured = test::CaptureLines(log);
    AnalyticsLogger logger{AnalyticsLogger::PIPELINE_PRODUCT_TAG, clock, log,
                           RuntimePlatform::Android};
    std::atomic<std::uint64_t> recordsDone{0};
    EventFileStore store{
        folder, clock, loop,
        logger, log,   [this](std::uint64_t records, std::uint64_t) { recordsDone += records; }};
};

TEST_F(EventFileStoreTest, EachFileTakesOneEventMoreThanItsLimitAndTheNextFreeSecond) {
    Start();
    // Batches that end inside a file and across two: 103 lines give 51, 51 and 1.
    for (auto [first, lines] : {std::pair{0, 30}, {30, 40}, {70, 33}}) {
        EventFileStore::Batch batch = Lines(first, lines, lines + 1);
        store.Submit(batch);
        EXPECT_TRUE(batch.ends.empty() && batch.records == 0);  // handed over
    }
    ASSERT_TRUE(store.WaitUntilIdle(30.0));

    auto files = Files();
    ASSERT_EQ(files.size(), 3u);
    // All three in one second of the clock: each takes the next free one.
    std::vector<std::size_t> counts;
    for (auto& [name, lines] : files) counts.push_back(lines.size());
    EXPECT_EQ(counts, (std::vector<std::size_t>{51, 51, 1}));
    EXPECT_EQ(files.begin()->first, "events_1700000000.jsonl");
    EXPECT_EQ(files.rbegin()->first, "events_1700000002.jsonl");
    EXPECT_EQ(files.begin()->second.front(), R"({"id":"0"})");
    EXPECT_EQ(files.rbegin()->second.back(), R"({"id":"102"})");
    EXPECT_EQ(store.EventsWritten(), 103);
    EXPECT_EQ(recordsDone, 106u);
    EXPECT_EQ(UpdatedLines(), 3);  // the start's, then one per rotation
    EXPECT_EQ(store.EventNumberInFile(), 1);
}

TEST_F(EventFileStoreTest, APassFindsEarlierFilesOldestFirstAndFinishesTheCurrentOne) {
    fs::create_directories(folder);
    // Oldest first; a file that is no event file stays out of the index.
    for (const char* name : {"events_100.jsonl", "events_200.jsonl", "notes.txt"}) {
        std::ofstream(folder + name) << R"({"id":"old"})" << '\n';
    }
    Start();
    EXPECT_EQ(store.BacklogFilesFound(), 2);
    std::string current = store.LastFilePath();
    auto finished = store.FinishPass();
    EXPECT_EQ(*finished,
              (std::vector<std::string>{folder + "events_100.jsonl", folder + "events_200.jsonl"}));
    std::string next = store.LastFilePath();
    EXPECT_NE(next, current);  // files exist: events from now on go to a new one

    EventFileStore::Batch batch = Lines(0, 2);
    store.Submit(batch);
    ASSERT_TRUE(store.WaitUntilIdle(30.0));
    finished = store.FinishPass();
    ASSERT_EQ(finished->size(), 3u);
    EXPECT_EQ(finished->back(), next);
    EXPECT_TRUE(store.IsOwnFile(finished->back()));
    EXPECT_FALSE(store.IsOwnFile(finished->front()));
}

TEST_F(EventFileStoreTest, APassWithNoFilesKeepsTheCurrentFile) {
    Start();
    std::string current = store.LastFilePath();
    EXPECT_TRUE(store.FinishPass()->empty());
    EXPECT_EQ(store.LastFilePath(), current);
    EXPECT_EQ(store.FilesOnDisk(), 0u);
}

TEST_F(EventFileStoreTest, ReadsAndDeletesAnswerOnTheMainLoopUntilCallbacksEnd) {
    Start();
    EventFileStore::Batch batch = Lines(0, 3);
    store.Submit(batch);
    ASSERT_TRUE(store.WaitUntilIdle(30.0));
    std::string path = store.FinishPass()->at(0);

    std::optional<EventFileStore::ReadResult> read;
    store.Read(path, [&](EventFileStore::ReadResult result) { read = std::move(result); });
    ASSERT_TRUE(store.WaitUntilIdle(30.0));
    EXPECT_FALSE(read);  // not on the worker
    loop.RunDue();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lines,
              (std::vector<std::string>{R"({"id":"0"})", R"({"id":"1"})", R"({"id":"2"})"}));

    std::optional<bool> removed;
    store.Remove(path, [&](bool gone, const std::string&) { removed = gone; });
    EXPECT_EQ(store.FilesOnDisk(), 0u);  // out of the index at once
    ASSERT_TRUE(store.WaitUntilIdle(30.0));
    loop.RunDue();
    EXPECT_EQ(removed, true);
    EXPECT_FALSE(fs::exists(path));

    bool called = false;
    store.Read(path, [&](EventFileStore::ReadResult) { called = true; });
    store.EndCallbacks();
    ASSERT_TRUE(store.WaitUntilIdle(30.0));
    loop.RunDue();
    EXPECT_FALSE(called);
}

// A file read ahead of its read gives that read what reading it then would have: a read ahead
// leaves no log line and moves nothing, a file with a line to move is moved by its read, and a
// file deleted since is read again.
TEST_F(EventFileStoreTest, AReadAheadGivesItsReadWhatReadingTheFileThenWould) {
    Start();
    const std::string good = R"({"id":"good"})";
    const std::string bad = R"({"id":"cut)";
    struct Case {
        const char* what;
        std::vector<std::string> ahead;  // the file when it is read ahead
        std::vector<std::string> later;  // written again after a delete, when not empty
        std::vector<std::string> sent;
        std::size_t quarantined;
    };
    const Case cases[] = {
        {"whole lines", {good, good}, {}, {good, good}, 0},
        {"a line to move", {good, bad, good}, {}, {good, good}, 1},
        {"deleted and made again", {good}, {good, good, good}, {good, good, good}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = folder + "events_" + std::to_string(100 + n++) + ".jsonl";
        auto write = [&](const std::vector<std::string>& lines) {
            std::ofstream out(path);
            for (const std::string& line : lines) out << line << '\n';
        };
        write(c.ahead);
        captured->Clear();
        const std::int64_t quarantined = store.LinesQuarantined();
        store.ReadAhead(path);
        ASSERT_TRUE(store.WaitUntilIdle(30.0));
        EXPECT_TRUE(captured->Lines().empty());
        EXPECT_EQ(store.LinesQuarantined(), quarantined);
        if (!c.later.empty()) {
            store.Remove(path, [](bool, const std::string&) {});
            ASSERT_TRUE(store.WaitUntilIdle(30.0));
            write(c.later);
        }

        std::optional<EventFileStore::ReadResult> read;
        store.Read(path, [&](EventFileStore::ReadResult result) { read = std::move(result); });
        ASSERT_TRUE(store.WaitUntilIdle(30.0));
        loop.RunDue();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->lines, c.sent);
        EXPECT_EQ(read->quarantined, c.quarantined);
        EXPECT_EQ(store.LinesQuarantined(), quarantined + static_cast<std::int64_t>(c.quarantined));
        EXPECT_EQ(captured->Contains("Moved 1 line(s) of '"), c.quarantined == 1);
        store.Remove(path, [](bool, const std::string&) {});
        ASSERT_TRUE(store.WaitUntilIdle(30.0));
    }
}

// A delete's answer goes to the main loop with that of the read queued behind it, and before it:
// the send loop says a file could not be deleted before it sends the next one.
TEST_F(EventFileStoreTest, ADeleteAnswersBeforeTheReadQueuedBehindIt) {
    Start();
    // A folder that holds a file: its delete fails.
    fs::create_directories(folder + "events_200.jsonl");
    std::ofstream(folder + "events_200.jsonl/inside");
    std::ofstream(folder + "events_300.jsonl") << R"({"id":"0"})" << '\n';
    std::promise<void> release;
    store.AddTask([released = release.get_future().share()] { released.wait(); });
    std::vector<std::string> answers;
    store.Remove(folder + "events_200.jsonl", [&](bool removed, const std::string& error) {
        answers.push_back(removed ? "removed" : "not removed: " + error);
    });
    store.Read(folder + "events_300.jsonl", [&](EventFileStore::ReadResult result) {
        answers.push_back("read " + std::to_string(result.lines.size()));
    });
    release.set_value();
    ASSERT_TRUE(store.WaitUntilIdle(30.0));
    loop.RunDue();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].starts_with("not removed: ")) << answers[0];
    EXPECT_EQ(answers[1], "read 1");
}

TEST_F(EventFileStoreTest, ABatchWaitsWhileTheWorkerIsBehindAndAnAbandonDropsWhatIsLeft) {
    Start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    store.AddTask([released] { released.wait(); });  // the disk is slow
    std::atomic<int> submitted{0};
    std::thread renderer([&] {
        for (int i = 0; i <= static_cast<int>(EventFileStore::MAX_BATCHES_WAITING); ++i) {
            EventFileStore::Batch batch = Lines(i * 10, 10);
            store.Submit(batch);
            ++submitted;
        }
    });
    // The batches that fit are taken at once; the one after them waits for room.
    for (int spin = 0; submitted < static_cast<int>(EventFileStore::MAX_BATCHES_WAITING); ++spin) {
        ASSERT_LT(spin, 30'000'000);
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(submitted, static_cast<int>(EventFileStore::MAX_BATCHES_WAITING));

    store.Abandon();  // a stop past its bound
    renderer.join();
    release.set_value();
    ASSERT_TRUE(store.WaitUntilIdle(30.0));
    EXPECT_EQ(store.EventsWritten(), 0);
    EXPECT_EQ(store.EventsLost(), 10 * (static_cast<int>(EventFileStore::MAX_BATCHES_WAITING) + 1));
    EXPECT_EQ(recordsDone, 10u * (EventFileStore::MAX_BATCHES_WAITING + 1));
    EXPECT_TRUE(Files().empty());
}

// A pass keeps what it worked out from the list while the version stays: the version must move
// with every change of the list, and only then.
TEST_F(EventFileStoreTest, TheListsVersionMovesExactlyWhenTheListChanges) {
    fs::create_directories(folder);
    for (const char* name : {"events_100.jsonl", "events_200.jsonl"})
        std::ofstream(folder + name) << R"({"id":"old"})" << '\n';
    Start();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool changes;
    };
    const std::vector<Step> steps = {
        {"the first pass, which takes the list the start made", [] {}, false},
        {"a pass with nothing new", [] {}, false},
        {"lines in the current file",
         [&] {
             EventFileStore::Batch batch = Lines(0, 2);
             store.Submit(batch);
             ASSERT_TRUE(store.WaitUntilIdle(30.0));
         },
         true},
        {"a pass with nothing new again", [] {}, false},
        {"a delete", [&] { store.Remove(folder + "events_100.jsonl", [](bool, auto&) {}); }, true},
    };
    std::uint64_t version = store.FinishedVersion();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        store.FinishPass();
        EXPECT_EQ(store.FinishedVersion() != version, step.changes);
        version = store.FinishedVersion();
    }
    EXPECT_EQ(store.FinishPass()->size(), 2u);  // events_200 and the file of the two lines
}

}  // namespace
}  // namespace tether
