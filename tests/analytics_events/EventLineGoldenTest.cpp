#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/events/EventLine.h"

namespace tether {
namespace {

// The lines on disk are what the gateway and every stored file rely on: these were rendered
// before the renderer was driven by the key table, and must stay byte for byte the same.
struct GoldenCase {
    EventFixedFields fixed;
    EventLineValues values;
};

WallTime At(std::int64_t unixMillis) {
    return WallTime(std::chrono::milliseconds(unixMillis));
}

EventFixedFields Typical() {
    EventFixedFields fixed;
    fixed.dbVersion = "5.0.3_LX";
    fixed.userId = "6fa459ea-ee8a-4ca4-894e-db77e160355e";
    fixed.bundleId = "com.pelmora.tether";
    fixed.appVersion = "1.2.3";
    fixed.locale = "FR";
    fixed.device = "TestPhone 7";
    fixed.osVersion = "Android OS 13 / API-33";
    fixed.segmentUuid = "seg-1";
    fixed.advertisingId = "38400000-8cf0-11bd-b23e-10b96e40000d";
    return fixed;
}

std::vector<GoldenCase> Cases() {
    const std::string_view id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    const std::string_view session = "16fd2706-8baf-433b-82eb-8c7fada847da";
    std::vector<GoldenCase> cases;

    // A game start with its data and no custom variables.
    cases.push_back({Typical(),
                     {id,
                      "game_start",
                      "app",
                      {At(1'766'545'859'123), NetworkReachability::ReachableViaLocalAreaNetwork,
                       session, 42, 7},
                      R"({"level":"game","game_count":3,"best_score":0})",
                      std::nullopt}});

    // A null version, every optional uuid, limited tracking, a data text that is no object and
    // custom variables that are one.
    EventFixedFields all = Typical();
    all.dbVersion = std::nullopt;
    all.abTestUuid = "ab-2";
    all.cohortUuid = "cohort-3";
    all.versionUuid = "version-5";
    all.limitAdTracking = true;
    cases.push_back({all,
                     {id,
                      "rv_shown",
                      "impression",
                      {At(0), NetworkReachability::NotReachable, session, 0, 0},
                      "not an object",
                      R"({"c0_key":"a","c0_val":"1","c1_key":"b","c1_val":"x"})"}});

    // Texts that need escaping, the integer limits and the last millisecond of a leap day.
    EventFixedFields escaped = Typical();
    escaped.userId = "caf\xC3\xA9 \"user\"";
    escaped.device = "tab\there\\back";
    escaped.osVersion = "ctrl\x01 broken \xFF end";
    cases.push_back(
        {escaped,
         {id,
          "level \"up\"\nnext",
          "custom",
          {At(1'709'251'199'999), NetworkReachability::ReachableViaCarrierDataNetwork, session,
           std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
          "{\"a\":\"multi\nline\",\n\"b\":[1,2]}",
          R"({"c0_key":"k","c0_val":"v"})"}});

    // Empty texts everywhere, a reachability the platform does not name, and object texts
    // that only look whole at one end.
    cases.push_back(
        {EventFixedFields{},
         {"", "", "", {At(-1), static_cast<NetworkReachability>(9), "", -5, 1}, "{", "}"}});

    // An empty object of data and an empty custom-variable text.
    cases.push_back({Typical(),
                     {id,
                      "game_finish",
                      "app",
                      {At(1'766'545'860'000), NetworkReachability::ReachableViaLocalAreaNetwork,
                       session, 43, 7},
                      "{}",
                      ""}});
    return cases;
}

std::string GoldenPath() {
    const char* source = std::getenv("TETHER_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/analytics_events/golden/event_lines.jsonl";
}

TEST(EventLineGoldenTest, LinesAreByteForByteThoseRenderedBefore) {
    std::ifstream file(GoldenPath(), std::ios::binary);
    ASSERT_TRUE(file) << GoldenPath();
    std::vector<std::string> golden;
    for (std::string line; std::getline(file, line);) golden.push_back(line);

    std::vector<GoldenCase> cases = Cases();
    ASSERT_EQ(golden.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string text;
        EventLine(cases[i].fixed).Render(text, cases[i].values);
        EXPECT_EQ(text, golden[i]) << "case " << i;
    }
}

TEST(EventLineGoldenTest, OneRendererKeepsEachSecondsDateApart) {
    // The renderer keeps the date text of the last second: going back to an earlier second
    // must not reuse it.
    std::vector<GoldenCase> cases = Cases();
    EventLine line(Typical());
    for (std::size_t i : {0u, 4u, 0u}) {
        std::string once, fresh;
        line.Render(once, cases[i].values);
        EventLine(Typical()).Render(fresh, cases[i].values);
        EXPECT_EQ(once, fresh) << "case " << i;
    }
}

}  // namespace
}  // namespace tether
