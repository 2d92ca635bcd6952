/*
 * Runs one small scene under two locales through RunCommand and reads the machines' final state
 * and variables from the JSON summary. The scene's single machine changes a word to lower case,
 * stores the result and moves on to its last state, so the text in the summary shows which locale
 * the action worked with.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "RunCommand.h"

namespace tether {
namespace {

TEST(StateMachineRunTest, LocaleOptionReachesTheMachinesAndTheSummaryListsThem) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tether-fsm-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "scene.json")
        << R"({"objects": [{"name": "Flow", "components": [{"type": "StateMachine",
        "name": "Lower", "graph": {
          "variables": {"strings": {"word": "ILIK", "lowered": null}},
          "states": [{"name": "Lower", "actions": [{"type": "RemoveAccentsOnString", "AccentedStr": {"variable": "word"},
                       "IgnoreCase": true, "Result": {"variable": "lowered"}}],
                      "transitions": {"FINISHED": "Done"}},
                     {"name": "Done"}]}}]}]})";
    // Parses without exceptions: a summary that is missing or broken gives a discarded value,
    // which the contains check below then reports as a failure.
    auto summaryFor = [&](const std::string& locale) {
        std::string summary = (dir / ("summary-" + locale + ".json")).string();
        EXPECT_EQ(RunCommand({"--scene", (dir / "scene.json").string(), "--seconds", "0.1",
                              "--locale", locale, "--summary-json", summary, "--data",
                              (dir / "data").string(), "--log", (dir / "log.txt").string()}),
                  0);
        return nlohmann::json::parse(std::ifstream(summary), nullptr, false);
    };
    nlohmann::json turkish = summaryFor("tr_TR");
    nlohmann::json english = summaryFor("en_US");
    // Both summaries are in memory by now, so the folder can go before any assertion has a chance
    // to leave the test early.
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(turkish.contains("stateMachines")) << turkish.dump();
    const nlohmann::json& machine = turkish["stateMachines"][0];
    EXPECT_EQ(machine["name"], "Lower");
    EXPECT_EQ(machine["object"], "Flow");
    EXPECT_EQ(machine["state"], "Done");
    EXPECT_EQ(machine["strings"]["lowered"], "ılık");
    EXPECT_EQ(english["stateMachines"][0]["strings"]["lowered"], "ilik");
}

}  // namespace
}  // namespace tether
