/*
 * Checks the compact record from which an event line is rendered against two independent
 * references. Values are packed into a string by the Append functions, read back by the Read
 * functions, and handed to EventLine, whose output is compared as exact text. One test compares
 * the dictionaries inside a record with what AnalyticsUtil writes for them, by both ways of
 * reading the record. The other builds a real Event and a record from the same inputs and expects
 * the same JSON from both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/events/EventLine.h"
#include "analytics/events/EventName.h"
#include "analytics/pipeline/detail/EventRecord.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics/storage/AnalyticsUserIdHelper.h"
#include "analytics_common/AnalyticsFixture.h"

namespace tether {
namespace {

// The worker renders a request from its compact record; the text must be the one the event
// itself gives, byte for byte.
class EventRecordTest : public test::AnalyticsFixture {};

// Inputs chosen for where JSON writers tend to differ: an empty dictionary, escapes in keys as
// well as values, a null, and NaN, which JSON cannot express. The big integer is -(2^53 + 1),
// which would change if it passed through a double. In "broken", C3 opens a two-byte UTF-8
// sequence that 28 does not continue, and FF is never valid UTF-8.
const std::vector<AnalyticsDictionary>& Dictionaries() {
    static const std::vector<AnalyticsDictionary> dictionaries{
        {},
        {{"level", std::string("Testscene3")},
         {"game_count", std::int32_t{17}},
         {"status", true},
         {"score", 1234.5f}},
        {{"quote\"key", std::string("line\nbreak \"quoted\" \\ tab\t")},
         {"none", std::monostate{}},
         {"big", std::int64_t{-9'007'199'254'740'993}},
         {"pi", 3.141592653589793},
         {"nan", std::numeric_limits<double>::quiet_NaN()},
         {"false", false}},
        {{"caf\xC3\xA9", std::string("\xE2\x82\xAC \xF0\x9F\x98\x80")},
         {"broken", std::string("a\xC3\x28z\xFF")}},
        // Longer than the room a line's writer takes at a time, plain and with escapes.
        {{"long", std::string(40'000, 'x')}, {"long\nescaped", std::string(30'000, '"')}},
    };
    return dictionaries;
}

// Each of the five dictionaries is tried in both roles, 25 pairs in all, so a long or malformed
// one also has to leave its neighbour in the record intact.
TEST_F(EventRecordTest, DictionariesRenderAsTheUtilitiesWriteThem) {
    for (const AnalyticsDictionary& data : Dictionaries()) {
        for (const AnalyticsDictionary& cvars : Dictionaries()) {
            detail::EventRequestValues values;
            values.name = "game_finish";
            values.data = &data;
            values.customVariables = &cvars;
            std::string record;
            detail::AppendRequestRecord(record, values);
            std::string dataScratch, cvarsScratch;
            // Given two scratch strings, the reader produces both JSON texts; the overload without
            // them, used further down, leaves both unset.
            detail::RequestRecord read =
                detail::ReadRequestRecord(record, dataScratch, cvarsScratch);
            ASSERT_TRUE(read.dataJson && read.customVariablesJson);
            EXPECT_EQ(*read.dataJson, AnalyticsUtil::ConvertDictionaryToJson(data));
            EXPECT_EQ(*read.customVariablesJson,
                      AnalyticsUtil::ConvertDictionaryToCustomVarJson(cvars));

            // The renderer writes the dictionaries into the line from the record itself: the
            // same line as from the texts.
            std::string fromTexts;
            // Both renderings use a default EventLine and the same id, so a difference can only
            // come from how the dictionaries reach the line.
            EventLine().Render(fromTexts, detail::LineValues(read, "id-1"));
            detail::RequestRecord inPlace = detail::ReadRequestRecord(record);
            EXPECT_FALSE(inPlace.dataJson || inPlace.customVariablesJson);
            std::string fromRecord;
            EventLine().Render(fromRecord, detail::LineValues(inPlace, "id-1"),
                               detail::LineObjects(inPlace));
            EXPECT_EQ(fromRecord, fromTexts);
        }
    }
}

TEST_F(EventRecordTest, LineFromTheRecordIsTheEventsOwnText) {
    SessionParameters parameters{{AnalyticParameters::DrelbeckVersion, "5.0.3_LX"},
                                 {AnalyticParameters::SegmentationUuid, "seg-1"},
                                 {AnalyticParameters::AbTestUuid, std::nullopt},
                                 {AnalyticParameters::AbTestCohortUuid, ""}};
    struct Case {
        std::optional<std::string> type;
        std::optional<std::string> data;
        std::optional<std::string> cvars;
    };
    clock.Advance(3.0625);  // milliseconds that show in created_at
    // The last case passes text that is not valid JSON: whatever Event makes of it, the record's
    // line has to make the same.
    for (const Case& c : {Case{std::nullopt, std::nullopt, std::nullopt},
                          Case{"custom", R"({"a":1})", R"({"c0_key":"x","c0_val":"1"})"},
                          Case{std::nullopt, "not an object", "{broken"}}) {
        std::optional<Event> made;
        Event::Create(Inputs(), "rv_shown", parameters, c.data, c.cvars, c.type, "session-1", 42, 7,
                      [&](Event event) { made = std::move(event); });
        // The event arrives through the callback, so due work is run before the result is checked.
        loop.RunDue();
        ASSERT_TRUE(made);

        // These fields have to repeat what the event took from the app, the context and the
        // session parameters, since one differing value breaks the text comparison.
        EventFixedFields fixed;
        fixed.dbVersion = "5.0.3_LX";
        fixed.userId = context->UserIds().GetUserId();
        fixed.bundleId = app->PackageIdentifier();
        fixed.appVersion = app->Version();
        fixed.locale = app->DefaultLocaleCountry();
        fixed.device = app->DeviceModel();
        fixed.osVersion = app->OperatingSystem();
        fixed.segmentUuid = "seg-1";
        fixed.advertisingId = "38400000-8cf0-11bd-b23e-10b96e40000d";
        fixed.limitAdTracking = false;
        std::string fixedRecord;
        detail::AppendFixedFieldsRecord(fixedRecord, fixed);
        EventLine line(detail::ReadFixedFieldsRecord(fixedRecord));

        detail::EventRequestValues values;
        values.name = "rv_shown";
        // Optional values are set only when the case has them, so a missing one stays distinct
        // from an empty one.
        if (c.type) values.type = *c.type;
        if (c.data) values.dataJson = *c.data;
        if (c.cvars) values.customVariablesJson = *c.cvars;
        // The clock has not been advanced since the event was requested, so both sides carry the
        // same time.
        values.moment = {clock.Now(), app->Reachability(), "session-1", 42, 7};
        std::string record;
        detail::AppendRequestRecord(record, values);
        std::string dataScratch, cvarsScratch;
        detail::RequestRecord read = detail::ReadRequestRecord(record, dataScratch, cvarsScratch);

        // The id belongs to the created event, so it is read from there and given to the renderer;
        // a different one would make the texts differ.
        const auto* id = std::get_if<std::string>(made->Values().Find("id"));
        ASSERT_TRUE(id);
        std::string text;
        line.Render(text, detail::LineValues(read, *id));
        EXPECT_EQ(text, made->ToJson());
    }
}

}  // namespace
}  // namespace tether
