#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

// Names that look alike must keep entries of their own: the table keys a file by the number in
// its name, and a name whose number it cannot hold as such goes beside it.
TEST(UploadQueueTest, EveryNameKeepsItsOwnStateWhateverItsForm) {
    const std::vector<std::string> names = {"events_1.jsonl",
                                            "events_01.jsonl",
                                            "events_0.jsonl",
                                            "events_00.jsonl",
                                            "events_999999999999999999.jsonl",
                                            "events_1000000000000000000.jsonl",
                                            "events_18446744073709551617.jsonl",
                                            "events_.jsonl",
                                            "quarantine.jsonl"};
    UploadQueue queue;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(queue.Take(names[i], 0.0), SendDecision::Send) << names[i];
        // The i-th name fails i + 1 times: its tries say whether another name's entry was hit.
        for (std::size_t t = 0; t <= i; ++t) queue.Failed(names[i], 0.0);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto state = queue.State(names[i]);
        ASSERT_TRUE(state) << names[i];
        EXPECT_EQ(state->NumberOfTries, static_cast<int>(i + 1)) << names[i];
    }
    queue.Forget("events_01.jsonl");
    EXPECT_FALSE(queue.State("events_01.jsonl"));
    EXPECT_TRUE(queue.State("events_1.jsonl"));
}

// A pass over many files, with files failing, going and coming between passes: the answers of a
// plain map of states kept beside it, file by file.
TEST(UploadQueueTest, APassDecidesForEveryFileAsAPlainMapOfStatesWould) {
    struct Model {
        std::map<std::string, FileProcessInfo> states;
        SendDecision Take(const std::string& name, double now) {
            auto [it, added] = states.try_emplace(name);
            if (added) return SendDecision::Send;
            FileProcessInfo& info = it->second;
            if (info.Status == FileProcessStatus::InProcess) return SendDecision::BeingProcessed;
            if (info.NextProcessDate && *info.NextProcessDate > now) return SendDecision::TooEarly;
            info.Status = FileProcessStatus::InProcess;
            return SendDecision::Send;
        }
    } model;
    UploadQueue queue;
    std::vector<std::string> paths;
    // Numbers spread at random, as files copied from several devices would be, so that some
    // share a slot of the table and others follow them.
    std::uint64_t number = 1'700'000'000;
    for (int f = 0; f < 3000; ++f) {
        number = number * 6364136223846793005ull + 1442695040888963407ull;
        paths.push_back("/data/QuorvaneAnalyticsSDK/events_" + std::to_string(number >> 20) +
                        ".jsonl");
    }
    std::vector<SendDecision> decisions;
    for (int round = 0; round < 6; ++round) {
        double now = round * 5.0;
        queue.TakeEach(paths, now, decisions);
        ASSERT_EQ(decisions.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::string name = paths[i].substr(paths[i].rfind('/') + 1);
            ASSERT_EQ(decisions[i], model.Take(name, now)) << name << " in round " << round;
            // Every third file fails, one in five is delivered each round: waiting, retried,
            // removed and new entries side by side.
            if (i % 3 == 0 && decisions[i] == SendDecision::Send) {
                queue.Failed(name, now);
                FileProcessInfo& info = model.states[name];
                info.Status = FileProcessStatus::Waiting;
                info.NextProcessDate = UploadQueue::NextProcessDate(++info.NumberOfTries, now);
            } else if (static_cast<int>(i % 5) == round % 5) {
                queue.Forget(name);
                model.states.erase(name);
            }
        }
    }
    for (const auto& [name, info] : model.states) {
        auto state = queue.State(name);
        ASSERT_TRUE(state) << name;
        EXPECT_EQ(state->NumberOfTries, info.NumberOfTries) << name;
    }
}

}  // namespace
}  // namespace tether
