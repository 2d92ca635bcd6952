/*
 * Builds events through Event::Create and checks the JSON line that ToJson writes: which fields it
 * holds, in what order, with what types, and which are left out. Make does the creation for most
 * tests, runs the main loop until the event is handed over, and returns it. The tests parse the
 * line with ordered_json, because the order of the fields is part of what they check. The
 * parameters member is read at each Make call, so a test that needs other session values assigns
 * it first. The clock and the application settings also feed the line and have to be changed
 * before the event is created.
 */
#include <nlohmann/json.hpp>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics/storage/AnalyticsUserIdHelper.h"
#include "analytics_common/AnalyticsFixture.h"
#include "analytics_common/IsUuid.h"
#include "analytics_common/LineKeys.h"

namespace tether {
namespace {

using ordered_json = nlohmann::ordered_json;

class EventTest : public test::AnalyticsFixture {
  protected:
    // Both null and empty text count as "no value" for the optional ids, and this default set
    // holds one of each kind. Only the version has text, so none of the id fields appear unless a
    // test replaces the set.
    SessionParameters parameters{
        {AnalyticParameters::DrelbeckVersion, "5.0.3_LX"},
        {AnalyticParameters::SegmentationUuid, std::nullopt},
        {AnalyticParameters::AbTestUuid, std::nullopt},
        {AnalyticParameters::AbTestCohortUuid, ""},
        {AnalyticParameters::AbTestVersionUuid, std::nullopt},
    };

    // The fixed arguments come back in the line as session_id "session-1", session_length 42 and
    // session_count 7. The callback writes to a local variable by reference, so it has to run
    // before Make returns.
    Event Make(const std::string& name, std::optional<std::string> data = std::nullopt,
               std::optional<std::string> cvars = std::nullopt,
               std::optional<std::string> type = std::nullopt) {
        std::optional<Event> made;
        Event::Create(Inputs(), name, parameters, std::move(data), std::move(cvars), type,
                      "session-1", 42, 7, [&](Event event) { made = std::move(event); });
        // The first event of a test waits for the advertising id, which arrives through the loop.
        // Later events complete inside Create and don't depend on this call.
        loop.RunDue();
        EXPECT_TRUE(made) << "the event was never completed";
        // An empty event stands in after a failure, so the test reports the expectation above
        // instead of reading an empty optional.
        return made ? *made : Event();
    }

    // ordered_json keeps the keys in the order of the text. Plain nlohmann::json would sort them
    // by name and hide a field written in the wrong place.
    static std::vector<std::string> Keys(const ordered_json& json) {
        std::vector<std::string> keys;
        for (const auto& item : json.items()) keys.push_back(item.key());
        return keys;
    }
};

TEST_F(EventTest, TopLevelFieldsInOrderWithTheirTypes) {
    // 61.2349 seconds is one minute and 1.2349 seconds, which created_at shows as 00:01:01.234.
    // The fourth decimal is cut off; rounding would give .235.
    clock.Advance(61.2349);
    Event event = Make("game_finish", std::string(R"({"level":"cave","score":12.5})"));
    std::string line = event.ToJson();
    ordered_json json = ordered_json::parse(line);

    // Comparing the whole list makes an extra, missing or moved field fail, which the lookups by
    // name below would not notice.
    EXPECT_EQ(Keys(json), test::LineKeys({lineformat::Key::Data}));
    EXPECT_EQ(json["db_version"], "5.0.3_LX");
    EXPECT_TRUE(test::IsUuid(json["id"].get<std::string>())) << json["id"];
    EXPECT_EQ(json["user_id"], context->UserIds().GetUserId());
    EXPECT_EQ(json["name"], "game_finish");
    EXPECT_EQ(json["type"], "app");
    EXPECT_EQ(json["created_at"], "2026-01-01T00:01:01.234Z");
    EXPECT_EQ(json["bundle_id"], "com.pelmora.tether");
    EXPECT_EQ(json["app_version"], "1.2.3");
    EXPECT_EQ(json["locale"], "FR");
    EXPECT_EQ(json["connectivity"], "Wifi");
    EXPECT_EQ(json["session_id"], "session-1");
    // The type needs its own check, since the comparison with 42 would also hold for 42.0.
    EXPECT_TRUE(json["session_length"].is_number_integer());
    EXPECT_EQ(json["session_length"], 42);
    EXPECT_EQ(json["session_count"], 7);
    EXPECT_EQ(json["platform"], "android");
    EXPECT_EQ(json["device"], "TestPhone 7");
    EXPECT_EQ(json["os_version"], "Android OS 13 / API-33");
    EXPECT_EQ(json["developer_device_id"], "");
    EXPECT_EQ(json["advertising_id"], "38400000-8cf0-11bd-b23e-10b96e40000d");
    EXPECT_EQ(json["limit_ad_tracking"], false);
    EXPECT_EQ(json["idfa_authorization_status"], "Authorized");
    EXPECT_EQ(json["data"]["score"], 12.5);
    EXPECT_EQ(event.GetName(), "game_finish");
    // Ids are new for every event.
    EXPECT_NE(ordered_json::parse(Make("game_finish").ToJson())["id"], json["id"]);
}

TEST_F(EventTest, CompletesOnlyOnceTheAdvertisingIdIsKnown) {
    int completed = 0;
    Event::Create(Inputs(), "app_open", parameters, std::nullopt, std::nullopt, std::nullopt, "s",
                  0, 0, [&](Event) { ++completed; });
    // Create has returned but the callback has not run: the event is held until the id lookup is
    // delivered by the loop.
    EXPECT_EQ(completed, 0);
    loop.RunDue();
    EXPECT_EQ(completed, 1);
    // Known now: the next event completes before Create returns.
    Event::Create(Inputs(), "app_open", parameters, std::nullopt, std::nullopt, std::nullopt, "s",
                  0, 0, [&](Event) { ++completed; });
    EXPECT_EQ(completed, 2);
}

TEST_F(EventTest, SessionParametersAppearOnlyWhenTheyHoldText) {
    // Mixes the three states: null, empty and filled. EditorIdfa has text too, but it is not a
    // field of the line, so its value must not show up.
    parameters = {
        {AnalyticParameters::DrelbeckVersion, std::nullopt},
        {AnalyticParameters::SegmentationUuid, "seg"},
        {AnalyticParameters::AbTestUuid, ""},
        {AnalyticParameters::AbTestCohortUuid, "cohort"},
        {AnalyticParameters::EditorIdfa, "never-sent"},
        {AnalyticParameters::AbTestVersionUuid, "v2"},
    };
    ordered_json json = ordered_json::parse(Make("app_open").ToJson());
    EXPECT_EQ(json["db_version"], "");  // null is written as an empty string
    auto keys = Keys(json);
    auto at = std::find(keys.begin(), keys.end(), "developer_device_id");
    // Stops here if the key is missing, because stepping on from the end iterator would be
    // undefined.
    ASSERT_NE(at, keys.end());
    // The three filled ids follow developer_device_id directly. The empty A/B test id leaves no
    // gap and no empty field between segment_uuid and cohort_uuid.
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
              (std::vector<std::string>{"segment_uuid", "cohort_uuid", "version_uuid"}));
    EXPECT_EQ(json["segment_uuid"], "seg");
    EXPECT_FALSE(json.contains("ab_test_uuid"));
    // Searches the whole text, so the value is found under whatever key it might have been
    // written.
    EXPECT_EQ(json.dump().find("never-sent"), std::string::npos);
}

TEST_F(EventTest, TypeComesFromTheCallerOrFromTheName) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
        const char* expected;
    };
    // A type given by the caller wins over the name, even when it is empty: "iap" with an empty
    // type stays empty, and "rv_shown" with "promo" is not an impression. Without a type the name
    // decides, and a name with no type of its own, such as "level_up", becomes "custom".
    for (const Case& c :
         {Case{"rv_shown", std::nullopt, "impression"},
          Case{"cp_click", std::nullopt, "impression"}, Case{"game_finish", std::nullopt, "app"},
          Case{"iap", std::string(), ""}, Case{"level_up", std::nullopt, "custom"},
          Case{"rv_shown", std::string("promo"), "promo"}}) {
        EXPECT_EQ(
            ordered_json::parse(Make(c.name, std::nullopt, std::nullopt, c.type).ToJson())["type"],
            c.expected)
            << c.name;
    }
}

TEST_F(EventTest, GameStartDataEndsTheEventWithoutCustomVariables) {
    // Covers the three value kinds used here: text, a 32-bit integer and a float. The float 0.0f
    // is written as 0, without a decimal part.
    std::string data = AnalyticsUtil::ConvertDictionaryToJson(
        {{"level", std::string("game")}, {"game_count", std::int32_t{3}}, {"best_score", 0.0f}});
    std::string line = Make("game_start", data).ToJson();
    // Compares raw text, since parsing would hide how the numbers are spelled. The last two braces
    // close the data object and then the event.
    EXPECT_TRUE(line.ends_with(R"(,"data":{"level":"game","game_count":3,"best_score":0}})"))
        << line;
    ordered_json json = ordered_json::parse(line);
    EXPECT_FALSE(json.contains("cvars"));
    EXPECT_EQ(Keys(json).back(), "data");
}

TEST_F(EventTest, DataAndCustomVariablesNeedAnObjectText) {
    struct Case {
        std::optional<std::string> data;
        bool kept;
    };
    // Valid JSON is not enough: "[1,2]" is an array and is left out. The object with a leading
    // space is left out as well, so the brace has to be the very first character.
    for (const Case& c :
         {Case{std::nullopt, false}, Case{std::string(), false}, Case{std::string("[1,2]"), false},
          Case{std::string(" {\"a\":1}"), false}, Case{std::string("{\"a\":1}"), true}}) {
        // The same text is passed as data and as custom variables, so one case checks that both
        // follow the same rule.
        std::string line = Make("custom_thing", c.data, c.data).ToJson();
        ordered_json json = ordered_json::parse(line);
        EXPECT_EQ(json.contains("data"), c.kept) << line;
        EXPECT_EQ(json.contains("cvars"), c.kept) << line;
    }
}

TEST_F(EventTest, ConnectivityFollowsReachability) {
    EXPECT_EQ(Event::GetConnectivity(NetworkReachability::NotReachable), "Offline");
    EXPECT_EQ(Event::GetConnectivity(NetworkReachability::ReachableViaCarrierDataNetwork),
              "Network");
    EXPECT_EQ(Event::GetConnectivity(NetworkReachability::ReachableViaLocalAreaNetwork), "Wifi");
    // 9 is not one of the three values tested above, and it gets a text of its own instead of
    // being taken for one of them.
    EXPECT_EQ(Event::GetConnectivity(static_cast<NetworkReachability>(9)), "unknown");
    auto settings = test::FixedAppSettings();
    settings.reachability = NetworkReachability::NotReachable;
    // The changed settings take effect through a restart, so it has to come before Make.
    Restart(settings);
    EXPECT_EQ(ordered_json::parse(Make("app_open").ToJson())["connectivity"], "Offline");
}

}  // namespace
}  // namespace tether
