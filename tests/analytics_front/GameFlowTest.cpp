#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Host.h"
#include "analytics/front/LumafexBehaviour.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/pipeline/TrackerObserver.h"
#include "analytics/storage/AnalyticsStorageHelper.h"
#include "analytics_common/TempDir.h"
#include "analytics_front/FrontFixture.h"
#include "collector/Collector.h"

namespace tether::test {
namespace {

// The demo's analytics scene with a stand-in player moved by hand, run by the real host.
class GameFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::path scene = dir.Path() / "flow.json";
        std::ofstream(scene) << R"({"settings": {"tags": ["Tether Points", "Goal"]},
            "include": [")" << (SourceDir() / "scenes/demo/analytics.json").string()
                             << R"("],
            "objects": [{"name": "Player", "tag": "Player", "position": [0, 0, 0]}]})";
        std::string error;
        ASSERT_TRUE(collector.Start(error)) << error;
        HostOptions options;
        options.gatewayUrl = collector.BaseUrl();
        options.scenePath = scene.string();
        options.dataDir = dir.Path() / "data";
        options.logPath = dir.File("log.txt");
        options.resourcesDir = SourceDir() / "resources";
        host = std::make_unique<Host>(options);
        ASSERT_EQ(host->Start(), "");
    }

    void Run(double seconds) {
        for (int frame = 0; frame < static_cast<int>(seconds * 60.0 + 0.5); ++frame) {
            host->GetWorld().Frame(1.0 / 60.0);
        }
    }
    void MovePlayer(Vector3 position) {
        GameObject* player = host->GetWorld().Find("Player");
        ASSERT_NE(player, nullptr);
        player->GetTransform().SetPosition(position);
    }
    std::vector<std::string> ExternalReports() {
        std::vector<std::string> described;
        for (const auto& report : host->GameAnalyticsSdk().Reports()) {
            described.push_back(report.Describe());
        }
        return described;
    }

    std::string LogText() {
        host->FlushLog();
        std::ifstream in(dir.File("log.txt"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir dir{"tether-game-flow"};
    Collector collector;
    std::unique_ptr<Host> host;
};

TEST_F(GameFlowTest, EachGameIsReportedAndTheLevelRestarts) {
    Run(0.5);
    MovePlayer({101, 0, 0});  // at the goal
    Run(2.0);
    MovePlayer({5, -9, 0});  // fallen out
    Run(2.0);
    Run(46.0);  // neither: the game times out

    EXPECT_EQ(ExternalReports(), (std::vector<std::string>{
                                     "Progression Start level_1",
                                     "Progression Complete level_1 score 100",
                                     "Progression Start level_1",
                                     "Progression Fail level_1 score 0",
                                     "Progression Start level_1",
                                     "Progression Fail level_1 score 0",
                                     "Progression Start level_1",
                                 }));
    EXPECT_EQ(AnalyticsStorageHelper::GetGameCount(), 4);
    EXPECT_EQ(AnalyticsStorageHelper::GetSuccessfulGameCount(), 1);
    EXPECT_EQ(AnalyticsStorageHelper::GetLevel(), "level_1");

    // Every reload brought a new start-up object, which went away; the first one still runs.
    int startUpObjects = 0;
    for (GameObject* object : host->GetWorld().AllObjects()) {
        if (object->GetComponent<LumafexBehaviour>()) ++startUpObjects;
    }
    EXPECT_EQ(startUpObjects, 1);
    EXPECT_EQ(host->GameAnalyticsSdk().InitializeCalls(), 1);

    // The publisher's pipeline got every game to the collector. The engine clock outruns the
    // append worker, so the last games may not be on disk yet: wait for them, then let the send
    // loop run until every event file has been accepted and deleted.
    ASSERT_TRUE(TrackerObserver(Tracker::Instance()).WaitForAppends());
    for (int second = 0; second < 30 && TrackerObserver(Tracker::Instance()).FilesLeft() > 0;
         ++second) {
        // The files are read and deleted on the writer's worker: let it catch up too.
        ASSERT_TRUE(TrackerObserver(Tracker::Instance()).WaitForAppends());
        ASSERT_TRUE(host->Http().WaitUntilIdle(30.0));
        Run(1.0);
    }
    EXPECT_EQ(TrackerObserver(Tracker::Instance()).FilesLeft(), 0u);
    // Files in flight together may be stored in either order: the games' order is their
    // creation's (a file's lines are stored in order, and one frame's events share a file).
    std::vector<std::pair<std::string, std::string>> created;
    for (const auto& event : collector.Events()) {
        created.emplace_back(nlohmann::json::parse(event.json)["created_at"].get<std::string>(),
                             event.name);
    }
    std::stable_sort(created.begin(), created.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> stored;
    for (const auto& [at, name] : created) stored.push_back(name);
    EXPECT_EQ(stored,
              (std::vector<std::string>{"game_start", "game_finish", "game_start", "game_finish",
                                        "game_start", "game_finish", "game_start"}));
}

TEST_F(GameFlowTest, NoSecretKeyReachesAnyLogLine) {
    Run(0.5);
    MovePlayer({101, 0, 0});
    Run(8.0);
    std::ifstream in(SourceDir() / "resources/Lumafex/Settings.json");
    nlohmann::json settings = nlohmann::json::parse(in);
    std::string log = LogText();
    ASSERT_NE(log.find("Initializing Analytics"), std::string::npos);
    for (const char* key : {"androidSecretKey", "iosSecretKey"}) {
        std::string secret = settings[key];
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(log.find(secret), std::string::npos) << key << " appears in the log";
    }
    EXPECT_EQ(host->GameAnalyticsSdk().StoredSettings().secretKey, settings["androidSecretKey"]);
}

}  // namespace
}  // namespace tether::test
