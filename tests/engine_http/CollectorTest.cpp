/*
 * Runs a Collector on a local port, uploads batches of events to it over HTTP and compares the
 * answers, the counters and the stored events with what each batch should give. Most checks go
 * through httplib clients; raw connections stand in for senders that never finish a request or
 * send it a byte at a time. The on-disk fixture opens a second SQLite connection to the
 * collector's file, through which tests lock, rename or add triggers to the events table. A
 * collector has to be started before a client is built, since the client needs its port.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <thread>

#include "RawConnection.h"
#include "analytics_common/TempDir.h"
#include "collector/Collector.h"

namespace tether {
namespace {

// Nested(3) gives "[[[]]]": valid JSON whose depth is exactly the number asked for.
std::string Nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Every error answer, whatever refused the request, has the same JSON shape.
void ExpectJsonError(const httplib::Result& result, const std::string& context) {
    // A failed ASSERT leaves only this helper, so the calling test goes on. Stopping here matters
    // because the lines below read through result.
    ASSERT_TRUE(result) << context;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << context;
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which is no
    // object and so fails the next check with the body shown.
    auto body = nlohmann::json::parse(result->body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string())
        << context << ": " << result->body;
    EXPECT_FALSE(body["error"].get<std::string>().empty()) << context;
}

// The blank line that would end the headers is left out, so a server that has received this still
// waits for more.
const std::string UNFINISHED_REQUEST =
    "POST /push-analytics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";

TEST(CollectorTest, ChecksEachBodyAndStoresEachEventOnce) {
    CollectorSettings settings;
    // Chosen to lie between the two largest bodies: 100,000 nested arrays take just over 200,000
    // bytes and must be refused for their depth, while 400,002 bytes must be refused for size.
    settings.maxBodyBytes = 300'000;
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    struct Case {
        std::string body;
        std::string contentType;
        int status;
    };
    // Array, event object and 62 more levels: exactly the 64 the collector takes.
    std::string deepest = R"([{"id":"deep","data":)" + Nested(62) + "}]";
    // The cases run in order against one collector, so b in the second batch is a duplicate of b
    // in the first. The brackets in the name of s are inside a string and must not count as depth,
    // a byte order mark before the array is accepted, and 1e999 is beyond the range of a double.
    // Id d comes only with content types that are refused, so it must not be stored.
    const std::vector<Case> cases{
        {R"([{"id":"a","name":"app_open"},{"id":"b"}])", "application/json", 200},
        {R"([{"id":"b"},{"id":"c"}])", "application/json; charset=utf-8", 200},
        {R"([{"id":"s","name":"[[[{{\"[[["}])", "Application/JSON", 200},
        {deepest, "application/json", 200},
        {"\xEF\xBB\xBF [{\"id\":\"bom\"}]", "application/json", 200},
        {R"([{"id":"d"}])", "text/plain", 415},
        {R"([{"id":"d"}])", "application/jsonp", 415},
        {R"([{"id":"d"}])", "application/json-patch+json", 415},
        {R"([{"id":"d"}])", "", 415},
        {R"({"id":"e"})", "application/json", 400},
        {R"([{"id":"f"},3])", "application/json", 400},
        {R"([{"name":"no id"}])", "application/json", 400},
        {R"([{"id":"g"})", "application/json", 400},
        {R"([{"id":"h","score":1e999}])", "application/json", 400},
        {R"([{"id":"i"},])", "application/json", 400},
        {R"([{"id":"j","data":)" + Nested(63) + "}]", "application/json", 400},
        // Deep enough to overflow a serving thread's stack in any recursive walk.
        {R"([{"id":"k","data":)" + Nested(100'000) + "}]", "application/json", 400},
        {"[" + std::string(400'000, ' ') + "]", "application/json", 413},
    };
    for (const Case& c : cases) {
        // Some bodies are hundreds of thousands of bytes long; the first 60 are enough to tell the
        // cases apart.
        std::string context = c.body.substr(0, 60) + " as " + c.contentType;
        auto result = client.Post("/push-analytics", c.body, c.contentType.c_str());
        ASSERT_TRUE(result) << context;
        EXPECT_EQ(result->status, c.status) << context << ": " << result->body;
        if (c.status != 200) ExpectJsonError(result, context);
    }
    auto stats = collector.Stats();
    // Refused uploads count as requests too. The five accepted batches carry seven events, a, b,
    // b, c, s, deep and bom: six are stored and one is a duplicate.
    EXPECT_EQ(stats.requests, static_cast<std::int64_t>(cases.size()));
    EXPECT_EQ(stats.eventsAccepted, 6);
    EXPECT_EQ(stats.duplicates, 1);
    EXPECT_EQ(stats.rejected, static_cast<std::int64_t>(cases.size()) - 5);
    auto events = collector.Events();
    ASSERT_EQ(events.size(), 6u);
    // Events come back in the order they were stored, with the duplicate b taking no second place:
    // a, b, c, s, deep, bom.
    EXPECT_EQ(events[0].id, "a");
    EXPECT_EQ(events[0].name, "app_open");
    EXPECT_EQ(events[2].id, "c");
    EXPECT_EQ(events[4].id, "deep");
}

TEST(CollectorTest, StoresEachEventAsTheExactTextItArrivedIn) {
    Collector collector;
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    // Field order, number forms, escapes and white space inside an event are the sender's.
    const std::string first =
        R"({"name":"game_finish","id":"x","score":2.50,"a":1E2,"t":"\u00e9\"]"})";
    // The line break here lies inside the event and has to be kept, unlike the white space between
    // events in the request below. Parsing and writing the events again would lose such details,
    // for instance turning 1E2 into 100.0.
    const std::string second = "{\"id\" : \"y\",\n \"data\":{\"z\":1,\"b\":[]}}";
    auto result = client.Post("/push-analytics", "[ " + first + " ,\n\t" + second + "\r\n]",
                              "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    auto events = collector.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].json, first);
    EXPECT_EQ(events[0].name, "game_finish");
    EXPECT_EQ(events[1].json, second);
}

TEST(CollectorTest, AWrongMethodIs405AndEveryErrorAnswerIsJson) {
    CollectorSettings settings;
    // Small enough that the 200 spaces sent further down are over the limit.
    settings.maxBodyBytes = 100;
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());

    auto get = client.Get("/push-analytics");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    // A 405 answer has to name the methods the path does take, so Allow is checked for the upload
    // path here and for /stats below.
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
    ExpectJsonError(get, "GET /push-analytics");

    auto put = client.Put("/push-analytics", "[]", "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);
    ExpectJsonError(put, "PUT /push-analytics");

    auto postStats = client.Post("/stats", "", "application/json");
    ASSERT_TRUE(postStats);
    EXPECT_EQ(postStats->status, 405);
    EXPECT_EQ(postStats->get_header_value("Allow"), "GET");
    ExpectJsonError(postStats, "POST /stats");

    auto missing = client.Get("/nothing-here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    ExpectJsonError(missing, "GET /nothing-here");

    auto large = client.Post("/push-analytics", std::string(200, ' '), "application/json");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    ExpectJsonError(large, "413");

    auto stats = client.Get("/stats");
    ASSERT_TRUE(stats);
    // No flag turns exceptions off here, so a body that is not JSON throws and fails the test.
    auto json = nlohmann::json::parse(stats->body);
    // The two 405s and the 413 on the upload path; the others were never uploads.
    EXPECT_EQ(json["requests"], 3) << json;
    EXPECT_EQ(json["rejected"], 3) << json;
}

// A collector that stores in a database file of its own, and a second connection to that file.
class CollectorOnDiskTest : public ::testing::Test {
  protected:
    // The collector starts first, so by the time the second connection opens the file there is an
    // events table for the tests to alter.
    void SetUp() override {
        settings.databasePath = folder.File("events.sqlite3");
        collector = std::make_unique<Collector>(settings);
        std::string error;
        ASSERT_TRUE(collector->Start(error)) << error;
        ASSERT_EQ(sqlite3_open(settings.databasePath.c_str(), &other), SQLITE_OK);
    }
    // This also runs when SetUp stops early; other is then still null, which sqlite3_close
    // ignores.
    void TearDown() override { sqlite3_close(other); }

    // Members are destroyed in reverse order, so the folder outlives the collector that has its
    // database open there.
    test::TempDir folder{"tether-collector"};
    CollectorSettings settings;
    std::unique_ptr<Collector> collector;
    sqlite3* other = nullptr;
};

TEST_F(CollectorOnDiskTest, AFailedStoreKeepsNothingAndIsAnsweredForARetry) {
    httplib::Client client("127.0.0.1", collector->Port());
    const std::string batch = R"([{"id":"a"},{"id":"b"}])";

    // SQL run on the second connection to bring a fault about, and the SQL that takes it away
    // again.
    struct Fault {
        const char* what;
        const char* make;
        const char* undo;
    };
    for (const Fault& fault : {
             // Another writer holds the database's write lock.
             Fault{"busy", "BEGIN IMMEDIATE", "COMMIT"},
             // The insert fails after the first event of the batch went in.
             Fault{"insert",
                   "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.id = 'b' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                   "DROP TRIGGER refuse"},
             // The statement cannot be prepared.
             Fault{"prepare", "ALTER TABLE events RENAME TO moved",
                   "ALTER TABLE moved RENAME TO events"},
         }) {
        // The fault is made on the second connection but lives in the shared file, as a lock or a
        // changed schema, so the collector's own connection meets it.
        ASSERT_EQ(sqlite3_exec(other, fault.make, nullptr, nullptr, nullptr), SQLITE_OK)
            << fault.what << ": " << sqlite3_errmsg(other);
        auto refused = client.Post("/push-analytics", batch, "application/json");
        // Undone before the answer is looked at: a failed ASSERT on the answer would otherwise
        // leave the lock or the changed table in place, and Events() is called with the table back
        // to normal.
        ASSERT_EQ(sqlite3_exec(other, fault.undo, nullptr, nullptr, nullptr), SQLITE_OK)
            << fault.what << ": " << sqlite3_errmsg(other);
        ASSERT_TRUE(refused) << fault.what;
        EXPECT_EQ(refused->status, 503) << fault.what << ": " << refused->body;
        ExpectJsonError(refused, fault.what);
        // In the insert case a had already gone in when b was refused, so an empty list shows that
        // the whole batch was rolled back.
        EXPECT_TRUE(collector->Events().empty()) << fault.what;
    }

    auto stats = collector->Stats();
    // One failure for each fault. The same two ids were sent three times, yet none counts as a
    // duplicate, because no earlier attempt left them stored.
    EXPECT_EQ(stats.storageFailures, 3);
    EXPECT_EQ(stats.duplicates, 0);
    EXPECT_EQ(stats.eventsAccepted, 0);
    auto retried = client.Post("/push-analytics", batch, "application/json");
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->status, 200);
    // Both events are new to the collector, which is what makes sending a batch again after a 503
    // work.
    EXPECT_EQ(retried->body, R"({"accepted":2,"duplicates":0})");
}

// Batches that arrive while a commit is on its way to disk are stored in one transaction: one
// that fails inside it is rolled back alone, and the others are kept and counted as their own.
TEST_F(CollectorOnDiskTest, ABatchThatFailsInAGroupIsRolledBackAloneAndTheOthersKept) {
    // The "slow" event keeps its transaction busy long enough for the others to queue behind it.
    const char* faults =
        "CREATE TABLE counted(n INTEGER);"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 6000)"
        " INSERT INTO counted SELECT n FROM c;"
        "CREATE TRIGGER slow BEFORE INSERT ON events WHEN NEW.id = 'slow'"
        " BEGIN SELECT count(*) FROM counted a, counted b; END;"
        "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.id = 'refused'"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    // Triggers are part of the database's schema, so they fire for the collector's inserts as
    // well. The slow one counts a join of 6000 rows with themselves, 36 million pairs, while the
    // insert waits.
    ASSERT_EQ(sqlite3_exec(other, faults, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);

    // Runs on several threads at once, so each call makes its own client. A request that gets no
    // answer becomes status 0 with the error text, which matches no expected status and shows up
    // in the failure message.
    auto post = [this](const std::string& body) {
        httplib::Client client("127.0.0.1", collector->Port());
        auto result = client.Post("/push-analytics", body, "application/json");
        return result ? std::make_pair(result->status, result->body)
                      : std::make_pair(0, httplib::to_string(result.error()));
    };
    std::pair<int, std::string> first;
    // The loop below waits until the collector has counted this upload, so that the other senders
    // start after it. The thread writes first, which is read only after the join.
    std::thread slow([&] { first = post(R"([{"id":"slow"}])"); });
    while (collector->Stats().requests == 0) std::this_thread::yield();

    struct Case {
        std::string body;
        int status;
    };
    // These arrive in no fixed order, so the checks may not depend on which batch comes first.
    // Event e is in both the refused batch and the one after it and must count as new there, since
    // the refused batch leaves nothing behind.
    const std::vector<Case> cases{
        {R"([{"id":"a"},{"id":"b"}])", 200},
        {R"([{"id":"b"},{"id":"c"}])", 200},
        // Its first event goes in before the second fails; neither may stay.
        {R"([{"id":"d"},{"id":"refused"},{"id":"e"}])", 503},
        {R"([{"id":"e"},{"id":"f"}])", 200},
        {R"([{"id":"g"}])", 200},
        {R"([{"id":"g"},{"id":"h"}])", 200},
    };
    // Sized before the threads start: each one writes only its own element, so no lock is needed
    // and the vector never moves.
    std::vector<std::pair<int, std::string>> answers(cases.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < cases.size(); ++i)
        senders.emplace_back([&, i] { answers[i] = post(cases[i].body); });
    for (std::thread& sender : senders) sender.join();
    slow.join();

    EXPECT_EQ(first.first, 200) << first.second;
    std::int64_t accepted = 0, duplicates = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(answers[i].first, cases[i].status) << cases[i].body << ": " << answers[i].second;
        // A refused batch has an error body without counts to add.
        if (answers[i].first != 200) continue;
        auto body = nlohmann::json::parse(answers[i].second);
        accepted += body["accepted"].get<std::int64_t>();
        duplicates += body["duplicates"].get<std::int64_t>();
    }
    // The accepted batches carry nine events, a, b, b, c, e, f, g, g and h, of which seven are
    // different.
    EXPECT_EQ(accepted, 7);
    EXPECT_EQ(duplicates, 2);  // b and g, whichever of their batches came second
    std::vector<std::string> ids;
    for (const StoredEvent& event : collector->Events()) ids.push_back(event.id);
    std::sort(ids.begin(), ids.end());
    // Sorted because the storing order depends on the threads. d must be missing, as it went in
    // just before its batch failed.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "e", "f", "g", "h", "slow"}));
    CollectorStats stats = collector->Stats();
    // These include the slow batch: five of the cases and that one make 6 batches, and their seven
    // new events and its one make 8.
    EXPECT_EQ(stats.batchesAccepted, 6);
    EXPECT_EQ(stats.storageFailures, 1);
    EXPECT_EQ(stats.eventsAccepted, 8);
    EXPECT_EQ(stats.duplicates, 2);
    // The slow batch's commit, and one for everything that queued behind it.
    EXPECT_LE(stats.commits, 2);
}

TEST_F(CollectorOnDiskTest, ConcurrentBatchesAreEachStoredOnceAndCountedOnce) {
    constexpr int SENDERS = 8;
    constexpr int BATCHES = 20;
    // Each batch has two events of its own and one that every sender's batch k shares.
    std::vector<std::int64_t> accepted(SENDERS), duplicates(SENDERS), failed(SENDERS);
    std::vector<std::thread> senders;
    for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back([&, s] {
            httplib::Client client("127.0.0.1", collector->Port());
            for (int k = 0; k < BATCHES; ++k) {
                // Sender 3's batch 7 holds "3-7-0", "shared-7" and "3-7-1". The shared event sits
                // between the two of its own, so a duplicate must not stop the events after it
                // from being stored.
                std::string own = std::to_string(s) + "-" + std::to_string(k);
                std::string body = R"([{"id":")" + own + R"(-0"},{"id":"shared-)" +
                                   std::to_string(k) + R"("},{"id":")" + own + R"(-1"}])";
                auto result = client.Post("/push-analytics", body, "application/json");
                if (!result || result->status != 200) {
                    // Only counted here, in this sender's own element, and checked once all
                    // senders have ended.
                    ++failed[s];
                    continue;
                }
                auto answer = nlohmann::json::parse(result->body);
                accepted[s] += answer["accepted"].get<std::int64_t>();
                duplicates[s] += answer["duplicates"].get<std::int64_t>();
            }
        });
    }
    for (std::thread& sender : senders) sender.join();

    // Which sender gets a shared event in first depends on timing, so only the sums over all
    // senders are fixed.
    auto sum = [](const std::vector<std::int64_t>& values) {
        return std::accumulate(values.begin(), values.end(), std::int64_t{0});
    };
    // 8 * 20 * 2 = 320 events of the senders' own and 20 shared ones make 340. Of the 480 sent,
    // the other 140 are duplicates.
    constexpr std::int64_t UNIQUE = SENDERS * BATCHES * 2 + BATCHES;
    EXPECT_EQ(sum(failed), 0);
    EXPECT_EQ(sum(accepted), UNIQUE);
    EXPECT_EQ(sum(duplicates), SENDERS * BATCHES * 3 - UNIQUE);
    std::set<std::string> ids;
    for (const StoredEvent& event : collector->Events()) ids.insert(event.id);
    // The set drops repeated ids, so this checks that 340 different events are stored, while the
    // counters below check what the collector claims.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(UNIQUE));
    CollectorStats stats = collector->Stats();
    EXPECT_EQ(stats.batchesAccepted, SENDERS * BATCHES);
    EXPECT_EQ(stats.eventsAccepted, UNIQUE);
    EXPECT_EQ(stats.duplicates, SENDERS * BATCHES * 3 - UNIQUE);
}

TEST(CollectorTest, ConnectionsHeldOpenLeaveOtherClientsAnswered) {
    // Held by pointer so that the test can end the collector while the connections in held are
    // still open.
    auto collector = std::make_unique<Collector>();
    std::string error;
    ASSERT_TRUE(collector->Start(error)) << error;
    // More than a pool of serving threads would hold, each connection holding a request open.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 300; ++i) {
        held.push_back(std::make_unique<RawConnection>(collector->Port()));
        ASSERT_TRUE(held.back()->Connected());
        ASSERT_TRUE(held.back()->Send(UNFINISHED_REQUEST));
    }
    httplib::Client client("127.0.0.1", collector->Port());
    // A probe that finds no one to serve it fails after two seconds.
    client.set_read_timeout(2);
    for (int i = 0; i < 5; ++i) {
        auto result = client.Post(
            "/push-analytics", R"([{"id":"probe)" + std::to_string(i) + "\"}]", "application/json");
        ASSERT_TRUE(result) << "probe " << i << ": " << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
    }
    // The held requests never delivered a body, so only the five probes add events.
    EXPECT_EQ(collector->Stats().eventsAccepted, 5);
    // Stopping does not wait for the held requests to end.
    collector.reset();
}

TEST(CollectorTest, ARequestThatTricklesInIsCutOffAtItsDeadline) {
    CollectorSettings settings;
    // Far shorter than the request takes to send: more than 2000 bytes at 20 ms each need over 40
    // seconds.
    settings.requestDeadlineMs = 300;
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    RawConnection slow(collector.Port());
    ASSERT_TRUE(slow.Connected());
    // A byte every 20 ms never lets a read wait out its timeout; only the deadline ends it.
    std::string request = UNFINISHED_REQUEST + "X-Padding: " + std::string(2000, 'x') + "\r\n\r\n";
    std::size_t sent = 0;
    // Answered(20) both paces the bytes and notices an early answer. At this pace about 15 bytes
    // are out after 300 ms, so the cut comes while the request line is still unfinished. A failing
    // Send also ends the loop, as the collector may have closed its side.
    while (sent < request.size() && !slow.Answered(20)) {
        if (!slow.Send(request.substr(sent, 1))) break;
        ++sent;
    }
    // Bytes left over show that the collector answered or closed before the request was whole.
    EXPECT_LT(sent, request.size());
    std::string answer = slow.ReadAll();
    // rfind with position 0 looks only at the start, so this asks whether the answer begins with
    // the 408 status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
    std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    auto json = nlohmann::json::parse(body, nullptr, false);
    EXPECT_TRUE(json.is_object() && json.contains("error")) << body;

    // The collector goes on serving.
    httplib::Client client("127.0.0.1", collector.Port());
    auto result = client.Post("/push-analytics", R"([{"id":"after"}])", "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST(CollectorTest, FailsTheShareOfRequestsItIsToldTo) {
    CollectorSettings settings;
    // Of 200 requests about 60 should fail. The bounds of 30 and 90 are more than four standard
    // deviations away, so chance alone will hardly ever break the test.
    settings.failRate = 0.3;
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        // Each request has an id of its own, so no event is lost from the accepted count as a
        // duplicate.
        auto result = client.Post("/push-analytics", "[{\"id\":\"" + std::to_string(i) + "\"}]",
                                  "application/json");
        ASSERT_TRUE(result);
        if (result->status == 503) ++failed;
    }
    EXPECT_GT(failed, 30);
    EXPECT_LT(failed, 90);
    // Each 503 must be one the collector made on purpose, and such a request must store nothing.
    EXPECT_EQ(collector.Stats().injectedFailures, failed);
    EXPECT_EQ(collector.Stats().eventsAccepted, 200 - failed);
}

TEST(CollectorTest, TellsItsBoundAddressAndTheUrlClientsUse) {
    struct Case {
        const char* bind;
        std::string bound;
        std::string url;
    };
    for (const Case& c : {Case{"127.0.0.1", "127.0.0.1:", "http://127.0.0.1:"},
                          Case{"0.0.0.0", "0.0.0.0:", "http://127.0.0.1:"},
                          Case{"::1", "[::1]:", "http://[::1]:"}}) {
        CollectorSettings settings;
        settings.bindAddress = c.bind;
        Collector collector(settings);
        std::string error;
        if (!collector.Start(error)) {
            // A machine without IPv6 has no ::1 to bind; the other cases still hold.
            if (std::string(c.bind) == "::1") {
                std::printf("skipped ::1: %s\n", error.c_str());
            } else {
                ADD_FAILURE() << c.bind << ": " << error;
            }
            continue;
        }
        // The expected strings end at the colon, and the port the collector really got is added
        // here.
        std::string port = std::to_string(collector.Port());
        EXPECT_EQ(collector.BoundAddress(), c.bound + port);
        EXPECT_EQ(collector.BaseUrl(), c.url + port);
    }
}

}  // namespace
}  // namespace tether
