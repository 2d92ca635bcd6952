#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Host.h"
#include "analytics/front/LumafexBehaviour.h"
#include "analytics/storage/AnalyticsStorageHelper.h"
#include "analytics_common/TempDir.h"
#include "analytics_front/FrontFixture.h"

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
        HostOptions options;
        options.scenePath = scene.string();
        options.dataDir = dir.Path() / "data";
        options.logPath = dir.File("log.txt");
        options.resourcesDir = SourceDir() / "resources";
        host = std::make_unique<Host>(options);
        ASSERT_EQ(host->Start(), "");
    }

    void Run(double seconds) {
        for (int frame = 0; frame < static_cast<int>(seconds * 60.0 + 0.5); ++frame) {
            host->Clock().Advance(1.0 / 60.0);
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

    TempDir dir{"tether-game-flow"};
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
}

}  // namespace
}  // namespace tether::test
