/*
 * Follows game reports from the Lumafex calls down two paths: to the recording external SDK, and
 * through the Quorvane pipeline, which writes events to files and uploads them to a collector.
 * After start-up an external report can be checked as soon as the call returns, while a pipeline
 * event needs Settle() to reach the disk and RunFor(5.0) for a send pass to upload it. Tests then
 * read the uploaded JSON back from the collector and compare it with what was reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexBehaviour.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics/storage/AnalyticsStorageHelper.h"
#include "analytics/storage/AnalyticsUserIdHelper.h"
#include "analytics_common/IsUuid.h"
#include "analytics_common/LineKeys.h"
#include "analytics_front/FrontFixture.h"

namespace tether::test {
namespace {

using nlohmann::json;

class RoadOfOneReportTest : public FrontFixture {
  protected:
    // Settling here lets the work begun by start-up finish before a test makes its first report.
    void StartUp() {
        world->CreateGameObject("Lumafex").AddComponent<LumafexBehaviour>();
        Settle();
    }
    // Keeps the collector's order and gives an empty list when no event has the name.
    std::vector<json> Stored(const std::string& name) {
        std::vector<json> found;
        for (const auto& event : collector.Events()) {
            if (event.name == name) found.push_back(json::parse(event.json));
        }
        return found;
    }
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        for (const auto& event : collector.Events()) names.push_back(event.name);
        return names;
    }
    std::size_t EventFiles() {
        std::error_code ec;
        std::size_t count = 0;
        // With the error code, a folder that cannot be opened, such as one not made yet, counts as
        // 0 files and does not throw.
        for (const auto& entry : std::filesystem::directory_iterator(EventFolder(), ec)) {
            (void)entry;
            ++count;
        }
        return count;
    }
};

TEST_F(RoadOfOneReportTest, AFinishedGameReachesTheCollectorFieldByField) {
    StartUp();
    Lumafex::OnGameStarted(std::string("level_7"));
    // The scene data reports a completed game with a score, a level and properties.
    Lumafex::OnGameFinished(true, 12.5f, std::string("level_7"),
                            AnalyticsDictionary{{"mode", std::string("hard")}, {"lives", 3}});

    // Counters and stored level.
    EXPECT_EQ(AnalyticsStorageHelper::GetLevel(), "level_7");
    EXPECT_EQ(AnalyticsStorageHelper::GetSuccessfulGameCount(), 1);
    // The external SDK's progression report.
    ASSERT_EQ(gameAnalytics->AcceptedReports().size(), 2u);
    // Index 0 is the start report. The score of 12.5 reaches the external SDK as 12, while the
    // pipeline event further down keeps the fraction.
    EXPECT_EQ(gameAnalytics->AcceptedReports()[1].Describe(),
              "Progression Complete level_7 score 12");

    // Events on disk; the next send pass uploads them and deletes the file.
    Settle();
    // Both events share one file, and nothing is uploaded until a send pass comes due.
    EXPECT_EQ(EventFiles(), 1u);
    EXPECT_TRUE(collector.Events().empty());
    RunFor(5.0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"game_start", "game_finish"}));
    EXPECT_EQ(EventFiles(), 0u);

    // Using at(0) makes a missing event throw and fail the test, where [0] would read past the end
    // of an empty vector.
    json event = Stored("game_finish").at(0);
    const AnalyticsSessionHelper& session = AnalyticsSessionHelper::DefaultHelper();
    std::vector<std::string> keys;
    for (const auto& [key, value] : event.items()) keys.push_back(key);
    std::vector<std::string> expectedKeys =
        test::LineKeys({lineformat::Key::Data, lineformat::Key::CustomVariables});
    std::sort(expectedKeys.begin(), expectedKeys.end());
    // Comparing the whole lists catches an extra key as well as a missing one.
    EXPECT_EQ(keys, expectedKeys);  // nlohmann orders keys; no ab-test or segment keys

    EXPECT_EQ(event["db_version"], "5.0.3_LX");
    EXPECT_TRUE(IsUuid(event["id"].get<std::string>()));
    EXPECT_EQ(event["user_id"], AnalyticsUserIdHelper::GetUserId());
    EXPECT_EQ(event["name"], "game_finish");
    EXPECT_EQ(event["type"], "app");
    EXPECT_TRUE(std::regex_match(event["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(event["bundle_id"], "com.pelmora.tether");
    EXPECT_EQ(event["app_version"], "1.2.3");
    EXPECT_EQ(event["locale"], "FR");
    EXPECT_EQ(event["connectivity"], "Wifi");
    EXPECT_EQ(event["session_id"], session.SessionId());
    // The length depends on how long the session has run, so only its type is checked.
    EXPECT_TRUE(event["session_length"].is_number_integer());
    EXPECT_EQ(event["session_count"], session.SessionCount());
    EXPECT_EQ(event["platform"], "android");
    EXPECT_EQ(event["device"], "TestPhone 7");
    EXPECT_EQ(event["os_version"], "Android OS 13 / API-33");
    EXPECT_EQ(event["developer_device_id"], "");
    EXPECT_EQ(event["advertising_id"], "38400000-8cf0-11bd-b23e-10b96e40000d");
    EXPECT_EQ(event["limit_ad_tracking"], false);
    EXPECT_EQ(event["idfa_authorization_status"], "Authorized");
    // The game count is 1 because a single OnGameStarted came before; finishing the game does not
    // raise it again.
    EXPECT_EQ(
        event["data"],
        json::parse(R"({"level": "level_7", "game_count": 1, "status": true, "score": 12.5})"));
    // Properties are flattened into numbered key and value pairs, and the values become strings:
    // the number 3 is sent as "3". Numbering follows the order given in the dictionary and not the
    // alphabet, so mode gets 0 although lives sorts before it.
    EXPECT_EQ(
        event["cvars"],
        json::parse(R"({"c0_key": "mode", "c0_val": "hard", "c1_key": "lives", "c1_val": "3"})"));
    // The collector stores the event re-serialised; the line as written (and logged) keeps the
    // order the provider gave the data members.
    EXPECT_TRUE(captured->Contains(
        R"(,"data":{"level":"level_7","game_count":1,"status":true,"score":12.5},"cvars":{)"));
}

TEST_F(RoadOfOneReportTest, GameStartWithoutLevelCarriesGameCountAndBestScore) {
    // The stored count is raised to 1 ahead of start-up, and the game start raises it to 2. That
    // shows the event carries the count after its own increment, and that start-up does not reset
    // it.
    AnalyticsStorageHelper::IncrementGameCount();
    StartUp();
    Lumafex::OnGameStarted(std::nullopt);
    RunFor(5.0);
    auto starts = Stored("game_start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["data"],
              json::parse(R"({"level": "game", "game_count": 2, "best_score": 0})"));
    // A report without properties leaves the key out altogether; it does not send an empty object.
    EXPECT_FALSE(starts[0].contains("cvars"));
}

TEST_F(RoadOfOneReportTest, ACustomEventReachesOnlyTheProvidersItsListNames) {
    StartUp();
    // With no list given, the event goes to the external SDK but not to the collector, so an event
    // meant for the publisher's pipeline has to name it.
    Lumafex::TrackCustomEvent("default_list", std::nullopt, std::nullopt, std::nullopt);
    Lumafex::TrackCustomEvent("publisher_only", AnalyticsDictionary{{"k", 1.5}},
                              std::string("custom"),
                              AnalyticsProviderList{AnalyticsProvider::QuorvaneAnalytics});
    Lumafex::TrackCustomEvent("external_only", std::nullopt, std::nullopt,
                              AnalyticsProviderList{AnalyticsProvider::ExternalAnalytics});
    RunFor(5.0);

    EXPECT_EQ(StoredNames(), std::vector<std::string>{"publisher_only"});
    json event = Stored("publisher_only").at(0);
    EXPECT_EQ(event["type"], "custom");
    EXPECT_EQ(event["cvars"], json::parse(R"({"c0_key": "k", "c0_val": "1.5"})"));
    std::vector<std::string> external;
    for (const auto& report : gameAnalytics->AcceptedReports())
        external.push_back(report.Describe());
    // The event that named only the publisher must be absent here, which the comparison of the
    // whole list proves.
    EXPECT_EQ(external, (std::vector<std::string>{"Design default_list", "Design external_only"}));
}

TEST_F(RoadOfOneReportTest, ReportsBeforeStartUpAreDeliveredInOrderByBothProviders) {
    Lumafex::OnGameStarted(std::string("a"));
    Lumafex::OnGameFinished(false, 1.0f, std::string("a"), std::nullopt);
    Lumafex::OnGameStarted(std::string("b"));
    // Reports() is empty too, so the calls are held back before the SDK and not merely turned down
    // by it.
    EXPECT_TRUE(gameAnalytics->Reports().empty());
    // The pipeline keeps a queue of its own, with one entry for each of the three calls.
    EXPECT_EQ(QuorvaneAnalyticsManager::QueuedEvents().size(), 3u);

    StartUp();
    RunFor(5.0);

    std::vector<std::string> levels;
    for (const auto& event : collector.Events()) {
        // Level "a" occurs twice, so the event name is joined to it; otherwise a start and a
        // finish that changed places would go unnoticed.
        levels.push_back(event.name + " " +
                         json::parse(event.json)["data"]["level"].get<std::string>());
    }
    EXPECT_EQ(levels, (std::vector<std::string>{"game_start a", "game_finish a", "game_start b"}));
    std::vector<std::string> external;
    for (const auto& report : gameAnalytics->AcceptedReports())
        external.push_back(report.Describe());
    // Both providers must replay the calls in the order they were made: a start that overtook the
    // finish before it would mix up the two games.
    EXPECT_EQ(external,
              (std::vector<std::string>{"Progression Start a", "Progression Fail a score 1",
                                        "Progression Start b"}));
}

TEST_F(RoadOfOneReportTest, TheSessionParametersAreRegisteredOnce) {
    StartUp();
    const SessionParameters& parameters = QuorvaneAnalyticsManager::AnalyticsParameters();
    // The finished-game test finds this same text in the event's db_version field.
    EXPECT_EQ(parameters.at(AnalyticParameters::DrelbeckVersion), "5.0.3_LX");
    EXPECT_EQ(parameters.at(AnalyticParameters::AbTestCohortUuid), "");
    // Without remote configuration the segmentation and test ids hold nothing.
    for (auto key : {AnalyticParameters::SegmentationUuid, AnalyticParameters::AbTestUuid,
                     AnalyticParameters::AbTestVersionUuid}) {
        auto it = parameters.find(key);
        // An absent key and a key without a value both count as nothing. The end check comes first
        // because the iterator may not be dereferenced there.
        EXPECT_TRUE(it == parameters.end() || !it->second.has_value());
    }
    // This check is stricter than the one in the loop: even an entry that holds no value would
    // fail it.
    EXPECT_EQ(parameters.count(AnalyticParameters::EditorIdfa), 0u);
}

}  // namespace
}  // namespace tether::test
