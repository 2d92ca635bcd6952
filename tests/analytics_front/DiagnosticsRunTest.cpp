/*
 * Plays a scripted six-second run of the demo scene with its data, log and summary in a temporary
 * folder, then judges the run by the text of its log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "RunCommand.h"
#include "analytics/front/LumafexDebugScreen.h"
#include "analytics_common/TempDir.h"
#include "analytics_front/FrontFixture.h"

namespace tether::test {
namespace {

TEST(DiagnosticsRunTest, AnInputScriptOpensTheScreenAndPressesItsButtons) {
    TempDir dir("tether-diagnostics-run");
    std::string scene = (SourceDir() / "scenes/demo.json").string();
    std::string script = (SourceDir() / "scenes/demo/diagnostics-input.txt").string();
    ASSERT_EQ(RunCommand({"--scene", scene, "--input", script, "--seconds", "6", "--data",
                          dir.File("data"), "--log", dir.File("log.txt"), "--summary-json",
                          dir.File("summary.json")}),
              0);
    std::ifstream in(dir.File("log.txt"));
    std::stringstream log;
    log << in.rdbuf();
    std::string text = log.str();
    // find returns the first place a message occurs, so comparing the positions compares the order
    // in which the messages were first logged.
    std::size_t start = text.find(LumafexDebugScreen::START_EVENT_SENT);
    std::size_t finish = text.find(LumafexDebugScreen::FINISH_EVENT_SENT);
    std::size_t custom = text.find(LumafexDebugScreen::CUSTOM_EVENT_SENT);
    // npos is the largest size_t, so without these checks a missing finish message would still
    // pass as "after start".
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(finish, std::string::npos);
    ASSERT_NE(custom, std::string::npos);
    EXPECT_LT(start, finish);
    EXPECT_LT(finish, custom);
    // The custom event has to show up on both routes: as a design event at GameAnalytics and as a
    // created event.
    EXPECT_NE(text.find("GameAnalytics: Design (!)_CUSTOM_EVENT_DEBUG_(!)"), std::string::npos);
    EXPECT_NE(text.find("Create event (!)_CUSTOM_EVENT_DEBUG_(!)"), std::string::npos);
}

}  // namespace
}  // namespace tether::test
