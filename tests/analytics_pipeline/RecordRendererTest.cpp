/*
 * Checks how a renderer turns a stream of binary-style records into event lines appended to a
 * caller's string. Two kinds of record go in: one replaces the fields shared by later events, the
 * other asks for one event and yields a line. The fixture builds both kinds and works out the
 * expected line by a second path, so a test compares two results rather than a stored text. Shared
 * fields must come before the requests that are to carry them.
 */
#include <gtest/gtest.h>

#include "analytics/pipeline/RecordRenderer.h"
#include "analytics/pipeline/detail/EventRecord.h"
#include "analytics_common/AnalyticsFixture.h"

namespace tether {
namespace {

class RecordRendererTest : public test::AnalyticsFixture {
  protected:
    AnalyticsLogger logger{AnalyticsLogger::PIPELINE_PRODUCT_TAG, clock, log,
                           RuntimePlatform::Android};

    static EventFixedFields Fixed(std::string device) {
        EventFixedFields fixed;
        fixed.dbVersion = "5.0.3_LX";
        fixed.userId = "6fa459ea-ee8a-4ca4-894e-db77e160355e";
        fixed.device = std::move(device);
        fixed.advertisingId = "38400000-8cf0-11bd-b23e-10b96e40000d";
        return fixed;
    }
    static std::string FixedRecord(const EventFixedFields& fixed) {
        std::string record;
        detail::AppendFixedFieldsRecord(record, fixed);
        return record;
    }
    // Only the name varies. The moment comes from the fixture's clock, which these tests don't
    // advance, so a second call with the same name gives equal values.
    std::string Request(std::string_view name) const {
        detail::EventRequestValues values;
        values.name = name;
        values.dataJson = R"({"level":"cave"})";
        values.moment = {clock.Now(), NetworkReachability::ReachableViaLocalAreaNetwork,
                         "16fd2706-8baf-433b-82eb-8c7fada847da", 4, 2};
        std::string record;
        detail::AppendRequestRecord(record, values);
        return record;
    }
    // The line the renderer should give: the event line of the same values and the line's own id.
    std::string Expected(const EventFixedFields& fixed, std::string_view name,
                         std::string_view rendered) const {
        std::string dataScratch, cvarsScratch;
        std::string record = Request(name);
        detail::RequestRecord read = detail::ReadRequestRecord(record, dataScratch, cvarsScratch);
        // The id isn't known beforehand, so it is cut from the rendered line: the key with its
        // quotes and colon is 6 characters, the UUID after it 36. The view points into the
        // caller's text, which must outlive the render below.
        std::string_view id = rendered.substr(rendered.find("\"id\":\"") + 6, 36);
        std::string line;
        EventLine(fixed).Render(line, detail::LineValues(read, id));
        return line;
    }
};

TEST_F(RecordRendererTest, RequestsBecomeLinesWithTheLatestSharedFieldsAndTheirLogLines) {
    // With an empty list of enabled names, both events below get through.
    RecordRenderer renderer(logger, {});
    std::string lines = "earlier\n";
    EXPECT_FALSE(renderer.Render(FixedRecord(Fixed("Phone A")), lines));
    EXPECT_EQ(lines, "earlier\n");  // a change of fields makes no line

    // Stops the test on failure: with no line added, the id search in Expected would give npos + 6
    // = 5, past the end of an empty text, and substr would throw.
    ASSERT_TRUE(renderer.Render(Request("game_start"), lines));
    // Skips "earlier" and its newline, 8 characters, which also shows that rendering appends.
    std::string first = lines.substr(8);
    EXPECT_EQ(first, Expected(Fixed("Phone A"), "game_start", first));

    EXPECT_FALSE(renderer.Render(FixedRecord(Fixed("Phone B")), lines));
    // Taken after the change of fields and before the request, so the second line starts exactly
    // here.
    std::size_t end = lines.size();
    ASSERT_TRUE(renderer.Render(Request("game_finish"), lines));
    std::string second = lines.substr(end);
    EXPECT_EQ(second, Expected(Fixed("Phone B"), "game_finish", second));

    // The line's own "Track event" line is the file store's, written as it appends the line.
    std::vector<std::string> messages = captured->Messages(LogLevel::Info);
    // Two requests give two messages; the two changes of fields add none at this level.
    ASSERT_EQ(messages.size(), 2u);
    std::string id = first.substr(first.find("\"id\":\"") + 6, 36);
    EXPECT_TRUE(
        messages[0].ends_with("Analytics - Tracker: Track event: Event game_start (" + id + ")"))
        << messages[0];
    std::string secondId = second.substr(second.find("\"id\":\"") + 6, 36);
    EXPECT_TRUE(messages[1].ends_with("Analytics - Tracker: Track event: Event game_finish (" +
                                      secondId + ")"))
        << messages[1];
}

TEST_F(RecordRendererTest, NamesLeftOutOfTheEnabledListMakeNoLineAndNoLogLine) {
    RecordRenderer renderer(logger, {"game_start", "game_finish"});
    std::string lines;
    EXPECT_FALSE(renderer.Render(Request("level_up"), lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(captured->Messages(LogLevel::Info).empty());
    // The refused name doesn't affect the next request, and no shared fields were needed first.
    EXPECT_TRUE(renderer.Render(Request("game_start"), lines));
    EXPECT_EQ(captured->Messages(LogLevel::Info).size(), 1u);
}

}  // namespace
}  // namespace tether
