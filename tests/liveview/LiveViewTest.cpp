/*
 * Runs a collector inside the test process and checks its live view over plain HTTP, without a
 * browser. The fixture starts the collector with chosen settings and keeps a client on its port,
 * so a test has to call Start before anything else. A LiveStream plays the open page and gathers
 * the text of the event stream, which the fixture cuts into JSON messages by kind. Events arrive
 * on the stream in their own time, so tests post, wait for an expected piece of text and only then
 * parse.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>

#include "analytics_common/TempDir.h"
#include "collector/Collector.h"
#include "collector/LiveView.h"
#include "liveview/EventLines.h"
#include "liveview/LiveStream.h"

namespace tether {
namespace {

using json = nlohmann::json;
using test::GoodLine;
using test::LiveStream;

// Two distinct ids: posting the same one twice counts as a duplicate, which the first test relies
// on.
const std::string FIRST_ID = "a4a70900-24e1-4b5b-a5d5-2a1e3b5c9f01";
const std::string SECOND_ID = "b7c2d3e4-5f60-4718-9a2b-3c4d5e6f7a80";

// GoogleTest builds a new fixture for each test, so no collector, port or stored event passes from
// one to the next.
class LiveViewTest : public ::testing::Test {
  protected:
    // The first argument replaces settings.liveView even when it is the default, so live view
    // settings have to be passed there. A second call replaces both the collector and the client,
    // since a new collector may listen on another port.
    void Start(LiveViewSettings live = {}, CollectorSettings settings = {}) {
        settings.liveView = live;
        collector = std::make_unique<Collector>(settings);
        std::string error;
        ASSERT_TRUE(collector->Start(error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", collector->Port());
    }
    int Post(const std::string& path, const std::string& body,
             const std::string& type = "application/json") {
        auto result = client->Post(path, body, type.c_str());
        // With no answer there is no status to read; -1 makes the caller's comparison fail
        // instead.
        return result ? result->status : -1;
    }

    // The data of each message of one kind in a stream's text, in order.
    static std::vector<json> Messages(const std::string& text, const std::string& kind) {
        std::vector<json> found;
        std::size_t at = 0;
        std::string head = "event: " + kind + "\n";
        // In "event: stored\ndata: {}\n" the head is found at 0 and "data: " at 14; adding its 6
        // characters gives 20, the line ends at 22, and "{}" is parsed. The newline in the head
        // stops a kind from matching a longer one. The data must be on one line that has fully
        // arrived, as a cut one does not parse.
        while ((at = text.find(head, at)) != std::string::npos) {
            std::size_t data = text.find("data: ", at) + 6;
            std::size_t end = text.find('\n', data);
            found.push_back(json::parse(text.substr(data, end - data)));
            at = end;
        }
        return found;
    }

    // Declared before the client, so the client is destroyed first.
    std::unique_ptr<Collector> collector;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(LiveViewTest, StreamsEachStoredEventWithItsProblemsAndTheCounts) {
    Start();
    // Stored before the page opens: the page gets it from the backlog.
    ASSERT_EQ(Post(Collector::PATH, "[" + GoodLine("game_start", FIRST_ID) + "]"), 200);
    LiveStream page(collector->Port());
    ASSERT_TRUE(page.WaitFor("id: 1\n")) << page.Text();

    std::string broken = GoodLine("level_up", SECOND_ID);
    // Replaces all 24 characters with a form that has a space for the T and no fraction or zone;
    // the other members stay valid, so exactly one problem is expected.
    broken.replace(broken.find("2026-12-24T03:10:59.123Z"), 24, "2026-12-24 03:10:59");
    // The duplicate is not stored again, so it is not shown again.
    ASSERT_EQ(Post(Collector::PATH, "[" + broken + ",\n " + GoodLine("game_start", FIRST_ID) + "]"),
              200);
    // The total stays at 2 although three lines were posted in all, one of them a duplicate.
    ASSERT_TRUE(page.WaitFor("\"total\":2")) << page.Text();

    std::vector<json> stored = Messages(page.Text(), "stored");
    ASSERT_EQ(stored.size(), 2u) << page.Text();
    EXPECT_EQ(stored[0]["name"], "game_start");
    EXPECT_EQ(stored[0]["userId"], "6fa459ea-ee8a-4ca4-894e-db77e160355e");
    EXPECT_EQ(stored[0]["sessionId"], "16fd2706-8baf-433b-82eb-8c7fada847da");
    EXPECT_EQ(stored[0]["createdAt"], "2026-12-24T03:10:59.123Z");
    EXPECT_EQ(stored[0]["problems"], json::array()) << stored[0].dump();
    // The line comes back exactly as posted, without the comma and white space that stood around
    // it in the array.
    EXPECT_EQ(stored[1]["line"], broken);
    EXPECT_EQ(stored[1]["type"], "custom");
    ASSERT_EQ(stored[1]["problems"].size(), 1u) << stored[1].dump();
    EXPECT_EQ(stored[1]["problems"][0]["key"], "created_at");
    EXPECT_GT(stored[1]["receivedAt"].get<std::int64_t>(), 0);

    // The counts are sent again as they change, so only the last message covers both events.
    json stats = Messages(page.Text(), "stats").back();
    EXPECT_EQ(stats["byName"], (json{{"game_start", 1}, {"level_up", 1}}));
    EXPECT_EQ(stats["byType"], (json{{"app", 1}, {"custom", 1}}));
    // Which second an event falls into depends on timing, so the test adds up the whole plot. Its
    // length is fixed: seconds without events are sent as well.
    std::int64_t plotted = 0;
    for (const auto& count : stats["perSecond"]) plotted += count.get<std::int64_t>();
    EXPECT_EQ(plotted, 2);
    EXPECT_EQ(stats["perSecond"].size(), static_cast<std::size_t>(LiveView::RATE_SECONDS));

    // A page that reconnects names the last event it has, and gets only the newer ones.
    LiveStream back(collector->Port(), "1");
    ASSERT_TRUE(back.WaitFor("id: 2\n")) << back.Text();
    EXPECT_EQ(Messages(back.Text(), "stored").size(), 1u);
}

TEST_F(LiveViewTest, StreamsAreBoundedAndAClosedPageFreesItsPlace) {
    LiveViewSettings live;
    live.maxStreams = 2;
    // A keep-alive every 50 ms lets the server notice a closed page quickly. The request deadline
    // below is four times that, short enough for the streams to outlive it during the test.
    live.keepAliveSeconds = 0.05;
    CollectorSettings settings;
    settings.requestDeadlineMs = 200;
    Start(live, settings);
    LiveStream first(collector->Port()), second(collector->Port());
    // The first text of a stream shows that it was accepted. Both places must be taken before the
    // third request, or that one could get in.
    ASSERT_TRUE(first.WaitFor("retry:"));
    ASSERT_TRUE(second.WaitFor("retry:"));

    auto refused = client->Get("/live/stream");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("too many live views"), std::string::npos) << refused->body;
    // Everything else is still served beside the open streams.
    EXPECT_EQ(Post(Collector::PATH, "[" + GoodLine() + "]"), 200);
    EXPECT_TRUE(first.WaitFor("event: stored"));
    // A stream outlives the deadline a request has to arrive in: its answer has none.
    EXPECT_TRUE(first.WaitFor(": keep-alive\n\n", 10));

    first.Close();
    ASSERT_TRUE(first.WaitForEnd());
    // The server sees the page gone at its next keep-alive.
    bool reopened = false;
    // The place is freed a little after the close, so the test tries again for up to 5 seconds.
    // The second stream is still open, so a success can only use the place the first one gave up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!reopened && std::chrono::steady_clock::now() < deadline) {
        LiveStream again(collector->Port());
        reopened = again.Status() == 200;
    }
    EXPECT_TRUE(reopened);
}

TEST_F(LiveViewTest, StopEndsOpenStreamsAtOnce) {
    LiveViewSettings live;
    live.keepAliveSeconds = 600;  // nothing but the stop may end them
    Start(live);
    LiveStream first(collector->Port()), second(collector->Port());
    ASSERT_TRUE(first.WaitFor("retry:"));
    ASSERT_TRUE(second.WaitFor("retry:"));
    // Runs on its own thread so that the test can put a limit of 5 seconds on it, far below the
    // 600 of a keep-alive.
    auto stopped = std::async(std::launch::async, [&] { collector->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "Stop waits for the open streams";
    EXPECT_TRUE(first.WaitForEnd());
    EXPECT_TRUE(second.WaitForEnd());
}

TEST_F(LiveViewTest, OpensOnWhatTheStoreHeldWithoutCountingItSinceTheStart) {
    test::TempDir dir("tether-liveview-restart");
    CollectorSettings settings;
    // Both collectors get the same settings and so the same file, which is what carries the first
    // event over the restart.
    settings.databasePath = dir.File("events.db");
    Start({}, settings);
    ASSERT_EQ(Post(Collector::PATH, "[" + GoodLine("game_start", FIRST_ID) + "]"), 200);
    // Stopped first, so the old collector is done with the database before the next one starts on
    // it.
    collector->Stop();
    Start({}, settings);
    ASSERT_EQ(Post(Collector::PATH, "[" + GoodLine("game_finish", SECOND_ID) + "]"), 200);
    LiveStream page(collector->Port());
    // The two numbers differ on purpose: the event's id continues from what the store held, while
    // the total starts again at zero and has seen one upload.
    ASSERT_TRUE(page.WaitFor("id: 2\n") && page.WaitFor("\"total\":1")) << page.Text();
    std::vector<json> stored = Messages(page.Text(), "stored");
    ASSERT_EQ(stored.size(), 2u) << page.Text();
    EXPECT_EQ(stored[0]["id"], FIRST_ID);
    EXPECT_EQ(stored[1]["id"], SECOND_ID);
    json stats = Messages(page.Text(), "stats").back();
    EXPECT_EQ(stats["total"], 1);
    EXPECT_EQ(stats["byName"], (json{{"game_finish", 1}}));
}

TEST_F(LiveViewTest, OlderEventsAreAskedByTheOldestIdThePageHas) {
    Start();
    // The order within one batch decides which event is older, here FIRST_ID.
    ASSERT_EQ(Post(Collector::PATH, "[" + GoodLine("game_start", FIRST_ID) + "," +
                                        GoodLine("game_finish", SECOND_ID) + "]"),
              200);
    // The ids are compared only for a status of 200; for a refusal the list stays empty and the
    // answer must name an error.
    struct Case {
        std::string query;
        int status;
        std::vector<std::string> ids;
    };
    // Asking before the oldest event is no error but gives an empty list. A missing id, a count of
    // 0 or 1001, and a number with text after it are refused.
    const Case cases[] = {
        {"?before=" + SECOND_ID, 200, {FIRST_ID}},
        {"?before=" + SECOND_ID + "&count=1", 200, {FIRST_ID}},
        {"?before=" + FIRST_ID, 200, {}},
        {"", 400, {}},
        {"?before=" + SECOND_ID + "&count=0", 400, {}},
        {"?before=" + SECOND_ID + "&count=1001", 400, {}},
        {"?before=" + SECOND_ID + "&count=2x", 400, {}},
    };
    for (const Case& c : cases) {
        auto result = client->Get("/live/events" + c.query);
        ASSERT_TRUE(result) << c.query;
        EXPECT_EQ(result->status, c.status) << c.query << ": " << result->body;
        json answer = json::parse(result->body);
        if (c.status != 200) {
            EXPECT_TRUE(answer.contains("error")) << result->body;
            continue;
        }
        std::vector<std::string> ids;
        for (const json& event : answer["events"]) ids.push_back(event["id"]);
        EXPECT_EQ(ids, c.ids) << c.query;
        // Each with what the page shows of a streamed one: the line and its check.
        for (const json& event : answer["events"]) {
            // Only the older event is ever returned in these cases, so one name fits them all.
            EXPECT_EQ(event["name"], "game_start");
            EXPECT_TRUE(event["problems"].empty()) << event.dump();
        }
    }
}

TEST_F(LiveViewTest, FaultInjectionIsShownAndChangedFromThePage) {
    Start();
    LiveStream page(collector->Port());
    // The text can be matched as it stands because json writes an object's keys in alphabetical
    // order and a whole double with ".0".
    ASSERT_TRUE(page.WaitFor(R"("faults":{"delayMs":0,"delayRate":1.0,"failRate":0.0})"))
        << page.Text();
    struct Case {
        std::string body, type;
        int status;
    };
    // Only the first case is accepted. The rest follow it on purpose: the settings read after the
    // loop must still be those of the first, so a refusal changes nothing. The last two would set
    // the rate to 0 if their content type were let through.
    for (const Case& c : std::vector<Case>{
             {R"({"failRate":1,"delayMs":20,"delayRate":0.5})", "application/json", 200},
             {R"({"failRate":1.5})", "application/json", 400},
             {R"({"delayRate":-0.1})", "application/json", 400},
             {R"({"delayMs":-1})", "application/json", 400},
             {R"({"delayMs":2.5})", "application/json", 400},
             {R"({"delayMs":600001})", "application/json", 400},
             {R"({"speed":1})", "application/json", 400},
             {"[1]", "application/json", 400},
             {"fail", "application/json", 400},
             {R"({"failRate":0})", "text/plain", 415},
             {R"({"failRate":0})", "application/x-www-form-urlencoded", 415},
         }) {
        auto result = client->Post("/faults", c.body, c.type.c_str());
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body << " " << c.type;
        EXPECT_TRUE(json::parse(result->body).is_object()) << result->body;
    }
    CollectorSettings now = collector->Settings();
    EXPECT_EQ(now.failRate, 1.0);
    EXPECT_EQ(now.delayMs, 20);
    EXPECT_EQ(now.delayRate, 0.5);
    EXPECT_EQ(json::parse(client->Get("/faults")->body),
              (json{{"failRate", 1.0}, {"delayMs", 20}, {"delayRate", 0.5}}));
    EXPECT_TRUE(page.WaitFor(R"("faults":{"delayMs":20,"delayRate":0.5,"failRate":1.0})"));
    // The rate of 1 fails uploads but not /faults, which went on answering above; otherwise the
    // page could not turn the failures off again.
    EXPECT_EQ(Post(Collector::PATH, "[" + GoodLine() + "]"), 503);
    auto wrongMethod = client->Delete("/faults");
    ASSERT_TRUE(wrongMethod);
    EXPECT_EQ(wrongMethod->status, 405);
    EXPECT_EQ(wrongMethod->get_header_value("Allow"), "GET, POST");
}

TEST_F(LiveViewTest, ThePageAndEverythingItLoadsComeFromTheCollector) {
    Start();
    std::string page;
    for (const auto& [path, type] :
         std::vector<std::pair<std::string, std::string>>{{"/", "text/html"},
                                                          {"/live/live.js", "text/javascript"},
                                                          {"/live/live.css", "text/css"}}) {
        auto result = client->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
        // Compared as a prefix, since a charset may follow the type.
        EXPECT_EQ(result->get_header_value("Content-Type").rfind(type, 0), 0u) << path;
        EXPECT_NE(result->get_header_value("Content-Security-Policy").find("default-src 'none'"),
                  std::string::npos);
        if (path == "/") page = result->body;
    }
    // Offline: every script, style and link of the page is the collector's own.
    std::regex reference(R"((src|href)="([^"]*)\")");
    int references = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), reference);
         it != std::sregex_iterator(); ++it, ++references) {
        std::string target = (*it)[2];
        EXPECT_TRUE(target.rfind("/live/", 0) == 0 || target.rfind("data:", 0) == 0) << target;
    }
    // The loop's checks would also pass on a page where nothing matched, so the number is fixed. A
    // reference added to the page has to be counted here.
    EXPECT_EQ(references, 3);
}

}  // namespace
}  // namespace tether
