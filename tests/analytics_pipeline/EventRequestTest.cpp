// What an event request records and logs at the moment it is made: the session it opens, its
// "Create event" line, its type and the shared fields of that moment.

#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics_pipeline/PipelineFixture.h"

namespace tether {
namespace {

using Manager = QuorvaneAnalyticsManager;

class EventRequestTest : public test::PipelineFixture {
  protected:
    static std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& start) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with(start)) return i;
        }
        return lines.size();
    }
    nlohmann::json OnlyLine() {
        auto files = Files();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return {};
        auto lines = Lines(Folder() + files.back());
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines.back());
    }

    AnalyticsConfig config;
};

// The session starts with the first event, not with the pipeline: however long the game waits
// before its first event (seconds), that event opens the one session of a fresh installation.
class FirstEventTest : public EventRequestTest, public ::testing::WithParamInterface<double> {};

TEST_P(FirstEventTest, OpensTheFirstSession) {
    Manager::Init(config);
    Settle();
    RunFor(GetParam());
    Manager::TrackEvent(EventName::game_start);
    Settle();
    nlohmann::json event = OnlyLine();
    EXPECT_EQ(event["session_length"], 0);
    EXPECT_EQ(event["session_count"], 0);
    EXPECT_EQ(LogMessagesWith("New session id: ").size(), 1u);
    EXPECT_TRUE(LogMessagesWith("Session count incremented").empty());
    EXPECT_EQ(prefs.GetInt(AnalyticsSessionHelper::SESSION_COUNT_KEY), 0);
}

INSTANTIATE_TEST_SUITE_P(AfterStart, FirstEventTest, ::testing::Values(100.0, 400.0));

// "Create event" is written on the caller's thread when the event is requested, with the time
// of the request, even while the event itself still waits for the advertising id.
TEST_F(EventRequestTest, CreateEventIsLoggedAtTheRequest) {
    Manager::TrackEvent(EventName::game_start, AnalyticsDictionary{{"level", std::string("one")}});
    Manager::Init(config);
    clock.Advance(4.5);
    Manager::TrackCustomEvent("level_up");
    std::vector<std::string> lines = PipelineLines();
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "AnalyticsManager: Add event game_start to the queue ({\"level\":\"one\"})",
                  "Analytics - Tracker: Events file name updated",
                  lines.size() > 2 ? lines[2] : "",  // the new session's id
                  "AnalyticsManager: Create event game_start ({\"level\":\"one\"})",
                  "AnalyticsManager: Create event level_up ()",
              }));
    EXPECT_TRUE(lines.size() > 2 &&
                lines[2].starts_with("Analytics - SessionHelper: New session id: "));
    auto created = LogMessagesWith("Create event level_up ()");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(created[0].starts_with("2026-01-01 00:00:04 - ")) << created[0];

    Settle();
    lines = PipelineLines();
    // Each event's "Track event" lines follow its creation.
    EXPECT_LT(IndexOf(lines, "AnalyticsManager: Create event level_up"),
              IndexOf(lines, "Analytics - Tracker: Track event: Event level_up"));
    EXPECT_EQ(TheTracker().EventsWritten(), 2);
}

// The caller's type is used as given, an empty one too; only a missing type comes from the name.
TEST_F(EventRequestTest, TheCallersTypeIsUsedAsGiven) {
    struct Case {
        std::optional<std::string> type;
        std::string written;
    };
    const Case cases[] = {{std::nullopt, "app"}, {"", ""}, {"promo", "promo"}};
    Manager::Init(config);
    Settle();
    for (const Case& c : cases) Manager::TrackEvent(EventName::game_start, std::nullopt, c.type);
    Settle();
    auto lines = Lines(Folder() + Files().back());
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(lines[i])["type"], cases[i].written) << i;
}

// A device whose locale, model and system can change while the game runs.
class ChangingAppServices : public HostAppServices {
  public:
    using HostAppServices::HostAppServices;
    const std::string& DefaultLocaleCountry() const override { return locale; }
    const std::string& DeviceModel() const override { return device; }
    const std::string& Version() const override { return version; }
    std::string locale = "FR";
    std::string device = "TestPhone 7";
    std::string version = "1.2.3";
};

// The shared fields are those of the moment of each request: a change during the run shows in
// the events requested after it, and only in those.
TEST_F(EventRequestTest, SharedFieldsAreReadForEveryEvent) {
    EndRun();
    auto changing = std::make_unique<ChangingAppServices>(AppSettings(), loop);
    ChangingAppServices& device = *changing;
    app = std::move(changing);
    StartRun();
    Manager::Init(config);
    Settle();
    Manager::TrackEvent(EventName::app_open);
    Manager::TrackEvent(EventName::app_open);
    device.locale = "DE";
    device.device = "TestPhone 8";
    device.version = "1.2.4";
    prefs.SetString("QUORVANE_ANALYTICS_USER_IDENTIFIER", "0c9b4d6e-0000-4000-8000-000000000001");
    Manager::AddSessionParameter(AnalyticParameters::SegmentationUuid, "seg-2");
    Manager::TrackEvent(EventName::app_open);
    Manager::TrackEvent(EventName::app_open);
    Settle();
    auto lines = Lines(Folder() + Files().back());
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        nlohmann::json event = nlohmann::json::parse(lines[i]);
        bool after = i >= 2;
        EXPECT_EQ(event["locale"], after ? "DE" : "FR") << i;
        EXPECT_EQ(event["device"], after ? "TestPhone 8" : "TestPhone 7") << i;
        EXPECT_EQ(event["app_version"], after ? "1.2.4" : "1.2.3") << i;
        if (after) {
            EXPECT_EQ(event["user_id"], "0c9b4d6e-0000-4000-8000-000000000001") << i;
            EXPECT_EQ(event["segment_uuid"], "seg-2") << i;
        } else {
            EXPECT_FALSE(event.contains("segment_uuid")) << i;
        }
        EXPECT_EQ(event["bundle_id"], "com.pelmora.tether") << i;
    }
}

}  // namespace
}  // namespace tether
