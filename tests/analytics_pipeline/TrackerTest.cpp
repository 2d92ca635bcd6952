#include <algorithm>
#include <fstream>

#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics_pipeline/PipelineFixture.h"

namespace tether {
namespace {

using Manager = QuorvaneAnalyticsManager;

class TrackerTest : public test::PipelineFixture {
  protected:
    AnalyticsConfig config;
};

TEST_F(TrackerTest, EventsRequestedBeforeInitAreCreatedInOrderRightAfterIt) {
    Manager::TrackEvent(EventName::game_start, AnalyticsDictionary{{"level", std::string("one")}});
    Manager::TrackCustomEvent("level_up", AnalyticsDictionary{{"to", std::int32_t{2}}});
    EXPECT_TRUE(captured->Contains(
        "AnalyticsLog/AnalyticsManager: Add event game_start to the queue ({\"level\":\"one\"})"));
    EXPECT_TRUE(
        captured->Contains("AnalyticsLog/AnalyticsManager: Add event level_up to the queue ()"));
    EXPECT_EQ(Manager::QueuedEvents().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(Folder()));

    clock.Advance(12.0);  // the session values are those of the moment of Init
    Manager::Init(config);
    EXPECT_TRUE(Manager::QueuedEvents().empty());
    Settle();  // creates and appends them
    RunFor(5.0);

    auto stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["name"], "game_start");
    EXPECT_EQ(stored[0]["data"]["level"], "one");
    EXPECT_EQ(stored[1]["name"], "level_up");
    EXPECT_EQ(stored[1]["type"], "custom");
    EXPECT_EQ(stored[1]["cvars"], (nlohmann::json{{"c0_key", "to"}, {"c0_val", "2"}}));
    auto& session = AnalyticsSessionHelper::DefaultHelper();
    for (const auto& event : stored) {
        EXPECT_EQ(event["session_id"], session.SessionId());
        EXPECT_EQ(event["session_count"], session.SessionCount());
        EXPECT_EQ(event["created_at"], "2026-01-01T00:00:12.000Z");
        EXPECT_EQ(event["db_version"], "5.0.3_LX");
    }
    EXPECT_TRUE(Files().empty());
}

TEST_F(TrackerTest, EnabledEventsDropEverythingElse) {
    config.enabledEvents = "game_start|game_finish";
    Manager::Init(config);
    Settle();  // the first pass, before any event is on disk
    Manager::TrackCustomEvent("level_up");
    Manager::TrackEvent(EventName::game_start);
    Manager::TrackEvent(EventName::app_open);
    Settle();
    ASSERT_EQ(Files().size(), 1u);
    auto lines = Lines(Folder() + Files()[0]);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["name"], "game_start");
}

TEST_F(TrackerTest, FileTakesOneEventMoreThanItsLimit) {
    Manager::Init(config);
    Settle();
    for (int i = 0; i < 52; ++i) Manager::TrackEvent(EventName::app_open);
    Settle();
    // Both files carry the same second; the second gets the next free one.
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"events_1767225600.jsonl", "events_1767225601.jsonl"}));
    EXPECT_EQ(Lines(Folder() + "events_1767225600.jsonl").size(), 51u);
    EXPECT_EQ(Lines(Folder() + "events_1767225601.jsonl").size(), 1u);
    EXPECT_EQ(TheTracker().EventNumberInFile(), 1);
    for (const auto& line : Lines(Folder() + "events_1767225600.jsonl"))
        EXPECT_NO_THROW(nlohmann::json::parse(line));
}

// Each line's "Track event" line is the line as written, and the rotation's line comes after the
// line that filled the file, before the first line of the next.
TEST_F(TrackerTest, TrackEventLinesAndTheRotationFollowTheAppends) {
    Manager::Init(config);
    Settle();
    captured->Clear();
    for (int i = 0; i < 53; ++i) Manager::TrackEvent(EventName::app_open);
    Settle();
    std::vector<std::string> expected;
    for (const std::string& line : Lines(Folder() + "events_1767225600.jsonl"))
        expected.push_back("Analytics - Tracker: Track event: " + line);
    ASSERT_EQ(expected.size(), 51u);
    expected.push_back("Analytics - Tracker: Events file name updated");
    for (const std::string& line : Lines(Folder() + "events_1767225601.jsonl"))
        expected.push_back("Analytics - Tracker: Track event: " + line);
    ASSERT_EQ(expected.size(), 54u);
    std::vector<std::string> lines;
    for (const std::string& line : PipelineLines()) {
        if (line.starts_with("Analytics - Tracker: Track event: {") ||
            line == "Analytics - Tracker: Events file name updated")
            lines.push_back(line);
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(TrackerTest, NoFilesMeansNoUploadAndTheCurrentFileStays) {
    Manager::Init(config);
    Settle();
    std::string current = TheTracker().LastFilePath();
    RunFor(10.0);
    EXPECT_EQ(LogMessagesWith("Retrieve events").size(), 3u);
    EXPECT_EQ(TheTracker().LastFilePath(), current);
    EXPECT_EQ(collector->Stats().requests, 0);
    EXPECT_TRUE(LogMessagesWith("Send ").empty());
}

TEST_F(TrackerTest, FailedUploadsBackOffThenSuccessDeletesTheFile) {
    collector->SetFailRate(1.0);
    Manager::Init(config);
    Settle();
    Manager::TrackEvent(EventName::game_finish);
    Settle();
    std::string file = std::filesystem::path(TheTracker().LastFilePath()).filename().string();

    // A wall clock that jumps back an hour neither holds the retries back nor lets them all go.
    clock.JumpWallClock(-std::chrono::hours(1));
    RunFor(390.0);
    std::vector<std::string> delays;
    for (const auto& line : LogMessagesWith("Retry pushing '" + file + "' file in ")) {
        auto at = line.find(" file in ");
        delays.push_back(line.substr(at + 9, line.find(' ', at + 9) - at - 9));
    }
    // Sent at 5, 10, 20, 35, 65, 125, 215 and 305 s: passes run every 5 s after each delay.
    EXPECT_EQ(delays, (std::vector<std::string>{"4", "8", "15", "30", "60", "90", "90", "90"}));
    EXPECT_FALSE(LogMessagesWith("Too early to reprocess the file '" + file + "'").empty());
    EXPECT_TRUE(
        captured->Contains("AnalyticsLog/Analytics - Sender: Error when sending events: HTTP 503"));
    auto state = TheTracker().FileState(file);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->NumberOfTries, 8);
    EXPECT_EQ(state->Status, FileProcessStatus::Waiting);

    collector->SetFailRate(0.0);
    RunFor(10.0);
    EXPECT_TRUE(
        captured->Contains("AnalyticsLog/Analytics - Sender: Successfully pushed 1 events"));
    EXPECT_TRUE(captured->Contains("Delete file: '" + file + "' File"));
    EXPECT_FALSE(TheTracker().FileState(file));
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(collector->Stats().eventsAccepted, 1);
}

// A pass writes the lines of its steps in their order: the failure's retry line comes before the
// sender's error, the sender's success before the delete.
TEST_F(TrackerTest, PassLogsEachStepOfAnUploadInOrder) {
    Manager::Init(config);
    Settle();
    Manager::TrackEvent(EventName::game_finish);
    Settle();
    std::string file = std::filesystem::path(TheTracker().LastFilePath()).filename().string();
    const std::vector<std::string> start{
        "Analytics - Tracker: Retrieve events",
        "Analytics - Tracker: Events file name updated",
        "Analytics - Tracker: Found '" + file + "' File",
        "Analytics - Tracker: Send and delete file '" + file + "' File",
        "Analytics - Sender: Send 1 event(s)",
    };
    struct Case {
        double failRate;
        std::vector<std::string> end;
    };
    const Case cases[] = {
        {1.0,
         {"Analytics - Tracker: Retry pushing '" + file + "' file in 4 seconds",
          "Analytics - Sender: Error when sending events: HTTP 503"}},
        {0.0,
         {"Analytics - Sender: Successfully pushed 1 events",
          "Analytics - Tracker: Delete file: '" + file + "' File"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failRate);
        collector->SetFailRate(c.failRate);
        captured->Clear();
        RunFor(5.0);  // the next pass, past the retry date of the failure
        std::vector<std::string> expected = start;
        expected.insert(expected.end(), c.end.begin(), c.end.end());
        EXPECT_EQ(PipelineLines(), expected);
    }
    EXPECT_TRUE(Files().empty());
}

TEST_F(TrackerTest, RetryStillInFlightIsNotStartedAgain) {
    collector->SetFailRate(1.0);
    Manager::Init(config);
    Settle();
    Manager::TrackEvent(EventName::game_finish);
    Settle();
    RunFor(5.0);  // sent and failed: retry after 4 s
    collector->SetFailRate(0.0);
    collector->SetDelay(400);
    clock.Advance(5.0);
    loop.RunDue();  // the pass takes the file; the worker reads it
    ASSERT_TRUE(TheTracker().WaitForAppends());
    loop.RunDue();  // the retry goes out and hangs in the collector
    ASSERT_EQ(TheTracker().UploadsInFlight(), 1);
    clock.Advance(5.0);
    loop.RunDue();                               // the next pass must leave it alone
    ASSERT_TRUE(TheTracker().WaitForAppends());  // the lines of the files left alone
    EXPECT_EQ(LogMessagesWith("Send and delete file").size(), 2u);
    EXPECT_FALSE(LogMessagesWith("' is being processed").empty());
    Settle();
    auto stats = collector->Stats();
    EXPECT_EQ(stats.requests, 2);
    EXPECT_EQ(stats.eventsAccepted, 1);
    EXPECT_EQ(stats.duplicates, 0);
    EXPECT_TRUE(Files().empty());
}

TEST_F(TrackerTest, FilesLeftByAnEarlierRunGoUpOldestFirstInTheFirstPass) {
    std::filesystem::create_directories(Folder());
    // Created oldest first, within the same few milliseconds (one tick of the file system's clock).
    std::vector<std::string> names{"events_1767223000.jsonl", "events_1767224000.jsonl",
                                   "events_1767225000.jsonl"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::ofstream out(Folder() + names[i]);
        for (int k = 0; k < 3; ++k) {
            out << nlohmann::json{{"id", "file" + std::to_string(i) + "-" + std::to_string(k)},
                                  {"name", "app_open"}}
                       .dump()
                << "\n";
        }
    }
    Manager::Init(config);
    Settle();
    // Sent oldest first; uploads in flight together may be stored in either order, each whole.
    auto sent = LogMessagesWith("Send and delete file");
    ASSERT_EQ(sent.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(sent[i].ends_with("'" + names[i] + "' File")) << sent[i];
    auto stored = Stored();
    ASSERT_EQ(stored.size(), 9u);
    for (std::size_t i = 0; i < stored.size(); i += 3) {
        std::string file = stored[i]["id"].get<std::string>().substr(0, 5);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(stored[i + k]["id"], file + "-" + std::to_string(k)) << i + k;
    }
    EXPECT_EQ(LogMessagesWith("Retrieve events").size(), 1u);
    EXPECT_EQ(collector->Stats().batchesAccepted, 3);
    EXPECT_TRUE(Files().empty());
}

TEST_F(TrackerTest, EachFileThatAPassLeavesAloneHasItsOwnLineInTheOrderOfTheFiles) {
    std::filesystem::create_directories(Folder());
    const std::vector<std::string> names{"events_1767223000.jsonl", "events_1767224000.jsonl"};
    for (const std::string& name : names)
        std::ofstream(Folder() + name) << R"({"id":")" << name << R"(","name":"app_open"})"
                                       << "\n";
    collector->SetDelay(300);  // the uploads of the first pass are still on their way
    Manager::Init(config);
    loop.RunDue();  // the first pass reads both
    ASSERT_TRUE(TheTracker().WaitForAppends());
    loop.RunDue();  // and sends them
    Manager::TrackEvent(EventName::app_open);
    loop.RunDue();  // the advertising id: the event goes to its file
    ASSERT_TRUE(TheTracker().WaitForAppends());
    Tracker::Instance().RetrieveAndSendEvents();
    Settle();

    // The lines of the reads (written as each file is read) and those of the files left alone.
    std::vector<std::string> lines;
    for (const auto& line : captured->Lines()) {
        for (const char* fragment : {"' is being processed", "Too early to reprocess", "Found '"})
            if (line.message.find(fragment) != std::string::npos) lines.push_back(line.message);
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].ends_with(": Found '" + names[0] + "' File")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(": Found '" + names[1] + "' File")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(": The file '" + names[0] + "' is being processed")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with(": The file '" + names[1] + "' is being processed")) << lines[3];
    EXPECT_NE(lines[4].find(": Found 'events_"), std::string::npos) << lines[4];
    EXPECT_TRUE(LogMessagesWith("files are").empty());
    EXPECT_EQ(collector->Stats().eventsAccepted, 3);
}

TEST_F(TrackerTest, TornLastLineIsNeitherSentNorBlocksTheFile) {
    std::filesystem::create_directories(Folder());
    {
        std::ofstream out(Folder() + "events_1767220000.jsonl");
        out << R"({"id":"whole-1","name":"app_open"})"
            << "\n"
            << R"({"id":"whole-2","name":"app_open"})"
            << "\n"
            << R"({"id":"torn","na)";
        std::ofstream onlyTorn(Folder() + "events_1767221000.jsonl");
        onlyTorn << R"({"id":"torn-alone","na)";
        std::ofstream empty(Folder() + "events_1767222000.jsonl");
    }
    Manager::Init(config);
    Settle();
    Manager::TrackEvent(EventName::app_open);
    Settle();
    RunFor(5.0);
    auto stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]["id"], "whole-1");
    EXPECT_EQ(stored[1]["id"], "whole-2");
    EXPECT_EQ(stored[2]["name"], "app_open");
    EXPECT_EQ(collector->Stats().rejected, 0);
    // Files with no whole line are removed, not reported as being processed for ever.
    EXPECT_TRUE(Files().empty());
    RunFor(10.0);
    EXPECT_TRUE(LogMessagesWith("is being processed").empty());
}

TEST_F(TrackerTest, RotationInTheSecondOfAFileBeingSentNeverAppendsToIt) {
    Manager::Init(config);
    Settle();
    Manager::TrackEvent(EventName::game_start);
    Settle();
    // A pass in the same second as the file was named: the upload is on its way...
    Tracker::Instance().RetrieveAndSendEvents();
    // Its answer may already be back from the collector, but it is handled only on the main loop.
    ASSERT_EQ(TheTracker().UploadsInFlight(), 1);
    // ...while the next event is written. It must not go into the file the pass will delete.
    Manager::TrackEvent(EventName::game_finish);
    Settle();
    RunFor(5.0);
    auto stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["name"], "game_start");
    EXPECT_EQ(stored[1]["name"], "game_finish");
    EXPECT_TRUE(Files().empty());
}

TEST_F(TrackerTest, AppendToAFileWithATornLineStartsOnAFreshLine) {
    Manager::Init(config);
    Settle();
    // Someone left a torn line in the very file this run is about to create.
    std::ofstream(TheTracker().LastFilePath()) << R"({"id":"torn","na)";
    Manager::TrackEvent(EventName::app_open);
    Settle();
    auto lines = Lines(TheTracker().LastFilePath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"id":"torn","na)");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["name"], "app_open");
}

// What one upload puts on the wire: a POST of JSON, the lines as one array with nothing between.
TEST(AnalyticsApiTest, UploadIsOnePostOfTheLinesJoinedIntoAnArray) {
    struct RecordingHttp : IHttpClient {
        std::vector<HttpRequest> requests;
        void Send(HttpRequest request, HttpCompletion) override {
            requests.push_back(std::move(request));
        }
    } http;
    ManualClock clock;
    MainLoop loop{clock};
    Log log;
    AnalyticsLogger logger(AnalyticsLogger::PIPELINE_PRODUCT_TAG, clock, log,
                           RuntimePlatform::Android);
    AnalyticsApi api(&http, loop, logger, "http://127.0.0.1:9");
    const std::vector<std::string> lines{R"({"id":"a"})", R"({"id":"b","n":[1,2]})"};
    api.SendEvents(lines, nullptr);
    ASSERT_EQ(http.requests.size(), 1u);
    const HttpRequest& request = http.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://127.0.0.1:9/push-analytics");
    const std::pair<std::string, std::string> json{"Content-Type", "application/json"};
    EXPECT_NE(std::find(request.headers.begin(), request.headers.end(), json),
              request.headers.end());
    EXPECT_EQ(request.body, R"([{"id":"a"},{"id":"b","n":[1,2]}])");
}

// The gateway's URL template names a server environment; uploads always go to the first, Tech.
TEST(AnalyticsApiTest, GatewayUrlFillsTheEnvironmentWithTech) {
    EXPECT_EQ(AnalyticsApi::GatewayUrl("http://127.0.0.1:9/{0}/"),
              "http://127.0.0.1:9/Tech/push-analytics");
}

}  // namespace
}  // namespace tether
