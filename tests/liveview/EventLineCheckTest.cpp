/*
 * Holds CheckEventLine to the analytics event format from both sides. A known good line must pass,
 * each small break of it must raise one problem under the right key, and lines produced by the
 * client's Event code and by the load tool's SimulatedDevice must pass untouched, so checker and
 * writers cannot drift apart unnoticed. Most cases start from a copy of the same good line and
 * edit its text. A last test covers the load tool's refusal of target URLs that are not loopback.
 */
#include <gtest/gtest.h>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics_common/AnalyticsFixture.h"
#include "collector/EventLineCheck.h"
#include "liveview/EventLines.h"
#include "load/LoadGenerator.h"
#include "platform/Uuid.h"

namespace tether {
namespace {

// The checks compare against literal values from this line, such as its ids and the session length
// of 42, so a change to GoodLine's defaults must be carried into the tests below.
const std::string GOOD = test::GoodLine();

// Joins the problems as "key: message" lines, so that a failed expectation shows what the checker
// found. A problem of the line as a whole has an empty key and prints as ": message".
std::string Problems(const EventLineReport& report) {
    std::string text;
    for (const auto& problem : report.problems) text += problem.key + ": " + problem.message + "\n";
    return text;
}

TEST(EventLineCheckTest, AGoodLineHasNoProblemsAndKeepsItsMembersInOrder) {
    EventLineReport report = CheckEventLine(GOOD);
    EXPECT_TRUE(report.Ok()) << Problems(report);
    // An assertion rather than an expectation, because front() and back() below need a list that
    // is not empty. The 23 are the top-level members only: what lies inside data and cvars is not
    // counted.
    ASSERT_EQ(report.members.size(), 23u);
    EXPECT_EQ(report.members.front().key, "db_version");
    EXPECT_EQ(report.members.back().key, "cvars");
    // The value of an object member is its JSON text, not a parsed tree.
    EXPECT_EQ(report.members.back().value, R"({"c0_key":"mode","c0_val":"hard"})");
    EXPECT_EQ(report.Text("user_id"), "6fa459ea-ee8a-4ca4-894e-db77e160355e");
    EXPECT_EQ(report.Text("session_length"), "");  // not a string
}

// One change to the good line, and the problem it must raise (a key and a part of the message).
struct Broken {
    // The first occurrence of from in the good line is replaced by to; an empty to removes the
    // text. A removed member takes its comma along, so the line stays valid JSON and only the
    // missing key can be at fault.
    std::string from, to;
    // The key is exact, with a dot for nested members as in "data.game_count", and empty when the
    // whole line is at fault. The message needs only to contain the given part.
    std::string key, message;
};

TEST(EventLineCheckTest, EachBreakOfTheFormatIsMarkedOnItsMember) {
    // Several rows sit just past a limit. The second session_id row changes only the version
    // digit, 433b to 133b, so a well-formed UUID that is not version 4 must fail. 2026 is not a
    // leap year, so February 29 does not exist, and 24:00 is refused as an hour. 3000000000
    // exceeds 2147483647, the largest signed 32-bit value. With name and type swapped, the blame
    // must fall on name, not on both.
    const std::vector<Broken> cases{
        // UUIDs
        {R"("id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427")", R"("id":"42")", "id",
         "not a random UUID"},
        {"6fa459ea-ee8a-4ca4-894e-db77e160355e", "6FA459EA-EE8A-4CA4-894E-DB77E160355E", "user_id",
         "not a random UUID"},
        {"16fd2706-8baf-433b-82eb-8c7fada847da", "16fd27068baf433b82eb8c7fada847da", "session_id",
         "not a random UUID"},
        {"16fd2706-8baf-433b-82eb-8c7fada847da", "16fd2706-8baf-133b-82eb-8c7fada847da",
         "session_id", "not a random UUID"},
        // the timestamp form, and dates that do not exist
        {"2026-12-24T03:10:59.123Z", "2026-12-24T03:10:59Z", "created_at",
         "yyyy-MM-ddTHH:mm:ss.fffZ"},
        {"2026-12-24T03:10:59.123Z", "2026-12-24 03:10:59.123Z", "created_at", "yyyy-MM-dd"},
        {"2026-12-24T03:10:59.123Z", "2026-12-24T03:10:59.123+01:00", "created_at", "UTC"},
        {"2026-12-24T03:10:59.123Z", "2026-02-29T03:10:59.123Z", "created_at", "UTC"},
        {"2026-12-24T03:10:59.123Z", "2026-12-24T24:00:00.000Z", "created_at", "UTC"},
        // types
        {R"("session_length":42)", R"("session_length":"42")", "session_length",
         "expected an integer, got a string"},
        {R"("session_length":42)", R"("session_length":4.5)", "session_length",
         "expected an integer"},
        {R"("session_length":42)", R"("session_length":-1)", "session_length", "negative"},
        {R"("session_count":7)", R"("session_count":3000000000)", "session_count", "32-bit"},
        {R"("limit_ad_tracking":false)", R"("limit_ad_tracking":"false")", "limit_ad_tracking",
         "expected true or false, got a string"},
        {R"("locale":"FR")", R"("locale":null)", "locale", "expected a string, got null"},
        // fixed texts
        {R"("connectivity":"Wifi")", R"("connectivity":"LTE")", "connectivity",
         R"("Offline", "Network")"},
        {R"("platform":"android")", R"("platform":"ios")", "platform", R"(expected "android")"},
        {R"("developer_device_id":"")", R"("developer_device_id":"x")", "developer_device_id",
         "expected"},
        {R"("idfa_authorization_status":"Authorized")", R"("idfa_authorization_status":"Denied")",
         "idfa_authorization_status", "Authorized"},
        {R"("segment_uuid":"seg-1")", R"("segment_uuid":"")", "segment_uuid", "is empty"},
        // keys: missing, unknown, twice, out of order
        {R"("bundle_id":"com.pelmora.tether",)", "", "bundle_id", "missing"},
        {R"("type":"app",)", "", "type", "missing"},
        {R"("locale":"FR",)", R"("locale":"FR","score":3,)", "score", "not a field"},
        {R"("name":"game_start",)", R"("name":"game_start","name":"x",)", "name", "more than once"},
        {R"("name":"game_start","type":"app",)", R"("type":"app","name":"game_start",)", "name",
         R"(belongs after "user_id")"},
        {R"("db_version":"5.0.3_LX",)", "", "db_version", "missing"},
        {R"("limit_ad_tracking":false,)", R"()", "limit_ad_tracking", "missing"},
        // the data object
        {R"({"level":"level_1","game_count":3,"best_score":0})", R"("level_1")", "data",
         "expected an object, got a string"},
        {R"("game_count":3,)", "", "data.game_count", "missing"},
        {R"("game_count":3,)", R"("game_count":"3",)", "data.game_count", "expected an integer"},
        {R"("best_score":0)", R"("best_score":"none")", "data.best_score", "expected a number"},
        {R"("data":{"level":"level_1","game_count":3,"best_score":0},)", "", "data", "missing"},
        // the custom variables
        {R"("c0_val":"hard")", R"("c0_val":1)", "cvars.c0_val", "expected a string"},
        {R"("c0_val":"hard")", R"("c1_val":"hard")", "cvars.c1_val", "expected c0_val"},
        {R"(,"c0_val":"hard")", "", "cvars.c0_key", "has no c0_val"},
        // the line as a whole
        {GOOD, R"({"id":)", "", "not valid JSON"},
        {GOOD, "[" + GOOD + "]", "", "not a JSON object"},
        {"TestPhone 7", "TestPhone \xff", "", "not valid JSON"},
    };
    for (const Broken& c : cases) {
        std::string line = GOOD;
        auto at = line.find(c.from);
        // Stops on a row whose text no longer occurs in the good line. Without it, replace would
        // throw for npos, and the row would not be named.
        ASSERT_NE(at, std::string::npos) << c.from;
        line.replace(at, c.from.size(), c.to);
        EventLineReport report = CheckEventLine(line);
        // Key and message must match on the same problem; a right key with another problem's
        // message does not count.
        auto marked =
            std::find_if(report.problems.begin(), report.problems.end(), [&](const auto& p) {
                return p.key == c.key && p.message.find(c.message) != std::string::npos;
            });
        EXPECT_NE(marked, report.problems.end())
            << line << "\nwanted " << c.key << ": ..." << c.message << "...\ngot:\n"
            << Problems(report);
        // One fault, one mark: nothing else in the line is blamed for it.
        EXPECT_EQ(report.problems.size(), 1u) << line << "\n" << Problems(report);
    }
}

TEST(EventLineCheckTest, AMemberOutOfPlaceIsTheOnlyOneMarked) {
    std::string line = GOOD;
    // Moved to the end of the line: everything else is still in order.
    std::string member = R"("db_version":"5.0.3_LX",)";
    // The member's text includes its trailing comma, so erasing it leaves the next member first
    // and the JSON valid.
    line.erase(line.find(member), member.size());
    // size() - 1 is the position of the closing brace, so the member lands just before it, and the
    // leading comma separates it from cvars.
    line.insert(line.size() - 1, R"(,"db_version":"5.0.3_LX")");
    EventLineReport report = CheckEventLine(line);
    // One problem, although each of the other members has moved up by one place: order is judged
    // between members, not by position in the line.
    ASSERT_EQ(report.problems.size(), 1u) << Problems(report);
    EXPECT_EQ(report.problems[0].key, "db_version");
    EXPECT_EQ(report.problems[0].message, "out of order: belongs first");
}

TEST(EventLineCheckTest, DeepNestingInTheDataCostsNoStack) {
    // 200,000 nested arrays, properly closed, so the text is valid JSON and depth is the only
    // difficulty. A checker that recursed once per level would risk overflowing the stack here.
    std::string deep(200'000, '[');
    deep += std::string(200'000, ']');
    std::string line = R"({"custom":)" + deep + "}";
    EventLineReport report = CheckEventLine(line);
    ASSERT_FALSE(report.problems.empty());
    // The unknown member is reported ahead of the many fields this line lacks, and it is still
    // kept as the line's single member.
    EXPECT_EQ(report.problems[0].key, "custom");
    EXPECT_EQ(report.members.size(), 1u);
}

// The client's own lines are held to the same rules, so that the checker and the writer agree.
class EventLineCheckClientTest : public test::AnalyticsFixture {};

TEST_F(EventLineCheckClientTest, TheClientsOwnLinesPass) {
    // The last two entries give one id as an empty string and the other as no value at all; the
    // lines must pass with both forms of absence.
    SessionParameters parameters{{AnalyticParameters::DrelbeckVersion, "5.0.3_LX"},
                                 {AnalyticParameters::SegmentationUuid, NewUuid()},
                                 {AnalyticParameters::AbTestUuid, ""},
                                 {AnalyticParameters::AbTestCohortUuid, std::nullopt}};
    // An empty optional means that the event is created without that part, which the checker must
    // accept as well.
    struct Made {
        std::string name;
        std::optional<std::string> data, cvars;
    };
    // The rows vary what the writer has to cope with: both parts present, data alone, custom
    // variables of integer and boolean type, and data that is not JSON. The finished line must
    // pass in each case.
    const std::vector<Made> made{
        {"game_start", R"({"level":"level_1","game_count":3,"best_score":0})",
         AnalyticsUtil::ConvertDictionaryToCustomVarJson({{"mode", std::string("hard")}})},
        {"game_finish", R"({"level":"game","game_count":3,"status":true,"score":12.5})", {}},
        {"level_up",
         {},
         AnalyticsUtil::ConvertDictionaryToCustomVarJson({{"stars", 3}, {"won", true}})},
        {"rv_shown", "not an object", {}},
    };
    for (const Made& m : made) {
        std::string line;
        // The event arrives through a callback that writes to line by reference, so line has to
        // outlive the RunDue call below. If the callback has not run by then, line is still empty
        // and the assertion stops the test before the checker sees it.
        Event::Create(Inputs(), m.name, parameters, m.data, m.cvars, std::nullopt, NewUuid(), 12, 2,
                      [&](Event event) { line = event.ToJson(); });
        loop.RunDue();
        ASSERT_FALSE(line.empty()) << m.name;
        EventLineReport report = CheckEventLine(line);
        EXPECT_TRUE(report.Ok()) << line << "\n" << Problems(report);
    }
}

// The load tool stands in for devices: what it sends must be what a device sends.
TEST(EventLineCheckTest, TheLoadsLinesPass) {
    SimulatedDevice device(7);
    // Repeated on one device, so that the lines after its first are checked too.
    for (int i = 0; i < 20; ++i) {
        std::string line = device.NextLine();
        EventLineReport report = CheckEventLine(line);
        EXPECT_TRUE(report.Ok()) << line << "\n" << Problems(report);
    }
}

TEST(LoadTest, RefusesAUrlThatIsNotLoopbackBeforeSending) {
    for (const char* url :
         {"http://127.example.com:8787", "http://127.local:8787", "http://127.0.0.1.example:8787",
          "http://10.0.0.1:8787", "https://127.0.0.1:8787"}) {
        LoadSettings settings;
        settings.url = url;
        LoadReport report;
        std::string error;
        EXPECT_FALSE(RunLoad(settings, report, error)) << url;
        // The wording matters: a false result alone could also come from a connection that failed,
        // while this message shows that the URL itself was refused.
        EXPECT_NE(error.find("is not a loopback collector URL"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tether
