// What only the ClickHouse store does: its URL, the columns it reads out of each event, a
// server that fails, and a cluster of two shards.

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "clickhouse/ClickHouseServer.h"
#include "collector/ClickHouseEventStore.h"
#include "collector/Collector.h"
#include "collector/StoreWriter.h"
#include "collector/UploadReader.h"

namespace tether {
namespace {

std::string Line(const std::string& id, const std::string& session) {
    return R"({"id":")" + id +
           R"(","name":"game_finish","type":"app","user_id":"u-7","session_id":")" + session +
           R"(","created_at":"2024-05-01T10:00:00.250Z"})";
}

std::string Body(const std::vector<std::string>& lines) {
    std::string body = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? "," : "") + lines[i];
    return body + "]";
}

TEST(ClickHouseStoreUrl, ReadsOneServerOrAClustersShardsAndRefusesTheRest) {
    struct Case {
        const char* url;
        const char* error;  // a part of the message, or null when it is read
        std::size_t nodes;
    };
    const Case cases[] = {
        {"clickhouse://127.0.0.1:8123/analytics", nullptr, 1},
        {"clickhouse://[::1]:8123/analytics", nullptr, 1},
        {"clickhouse://127.0.0.1:8123,127.0.0.1:8124/analytics?cluster=two", nullptr, 2},
        {"http://127.0.0.1:8123/analytics", "not a clickhouse:// URL", 0},
        {"clickhouse://127.0.0.1/analytics", "HTTP port", 0},
        {"clickhouse://127.0.0.1:8123", "no database", 0},
        {"clickhouse://127.0.0.1:8123/a;DROP", "letters, digits", 0},
        {"clickhouse://127.0.0.1:8123/a?cluster=x'y", "letters, digits", 0},
        {"clickhouse://127.0.0.1:8123/a?user=x", "cluster=NAME", 0},
        {"clickhouse://me:secret@127.0.0.1:8123/a", "TETHER_STORE_PASSWORD", 0},
        {"clickhouse://127.0.0.1:8123,127.0.0.1:8124/a", "?cluster=NAME", 0},
    };
    for (const Case& c : cases) {
        ClickHouseStoreSettings settings;
        std::string error;
        bool read = ParseClickHouseStoreUrl(c.url, settings, error);
        EXPECT_EQ(read, c.error == nullptr) << c.url << ": " << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.url << ": " << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        } else {
            EXPECT_EQ(settings.nodes.size(), c.nodes) << c.url;
        }
    }
    ClickHouseStoreSettings settings;
    std::string error;
    ASSERT_TRUE(ParseClickHouseStoreUrl("clickhouse://[::1]:8123/analytics", settings, error));
    EXPECT_EQ(settings.nodes[0].host, "::1");
    EXPECT_TRUE(settings.nodes[0].Loopback());
    // Plain http, and with it the password, only to an address that is loopback, not to a name
    // that begins like one.
    for (const char* host : {"10.0.0.7", "127.example.com", "127.0.0.1.example", "::2"})
        EXPECT_FALSE((ClickHouseEndpoint{host, 8443, "", ""}).Loopback()) << host;
    EXPECT_TRUE((ClickHouseEndpoint{"127.3.4.5", 8123, "", ""}).Loopback());
}

TEST(ClickHouseEventStore, ThroughTheCollectorEachEventIsOneRowWithItsColumns) {
    TETHER_CLICKHOUSE_OR_SKIP(server);
    test::ClickHouseDatabase database(*server);
    CollectorSettings settings;
    settings.storeUrl = database.StoreUrl();
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    EXPECT_EQ(collector.StoreWhere(), database.StoreUrl());
    httplib::Client client("127.0.0.1", collector.Port());
    std::string body = Body({Line("e-1", "s-1"), Line("e-2", "s-1")});
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto result = client.Post(Collector::PATH, body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(result->body, attempt == 0 ? R"({"accepted":2,"duplicates":0})"
                                             : R"({"accepted":0,"duplicates":2})");
    }
    EXPECT_EQ(database.Query("SELECT id, name, type, user_id, session_id, created_at, "
                             "created_at_ms, received_at_ms > 0 FROM events ORDER BY seq"),
              "e-1\tgame_finish\tapp\tu-7\ts-1\t2024-05-01 10:00:00\t1714557600250\t1\n"
              "e-2\tgame_finish\tapp\tu-7\ts-1\t2024-05-01 10:00:00\t1714557600250\t1\n");
    EXPECT_EQ(database.Query("SELECT raw FROM events WHERE id = 'e-2' FORMAT TSVRaw"),
              Line("e-2", "s-1") + "\n");
    EXPECT_EQ(database.Query("SELECT count() FROM event_ids"), "2\n");
    collector.Stop();
    EXPECT_EQ(collector.Stats().eventsAccepted, 2);
    EXPECT_EQ(collector.Stats().duplicates, 2);
}

TEST(ClickHouseEventStore, AServerThatIsGoneFailsEachBatchAndKeepsNothingAnswered) {
    TETHER_CLICKHOUSE_OR_SKIP(shared);
    test::ClickHouseServer server;
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    test::ClickHouseDatabase database(server);
    ClickHouseStoreSettings settings;
    ASSERT_TRUE(ParseClickHouseStoreUrl(database.StoreUrl(), settings, error)) << error;
    ClickHouseEventStore store(settings);
    ASSERT_TRUE(store.Open(error)) << error;
    server.Stop();
    auto batch = std::make_shared<IngestBatch>();
    batch->body = Body({Line("e-1", "s-1")});
    ASSERT_EQ(ReadUpload(*batch, 64), "");
    IngestBatch* group[] = {batch.get()};
    EXPECT_EQ(store.StoreGroup(group), 0);
    EXPECT_NE(batch->failure.find("storage failed: clickhouse at 127.0.0.1:"), std::string::npos)
        << batch->failure;
    EXPECT_EQ(batch->accepted, 0);
    EXPECT_TRUE(batch->stored.empty());
}

TEST(ClickHouseEventStore, AClusterSpreadsSessionsOverItsShardsAndStoresEachEventOnce) {
    std::string reason = test::ClickHouseServer::Unavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
    test::ClickHouseServer first;
    test::ClickHouseServer second;
    std::string clusters = test::ClickHouseServer::ClusterXml("pair", {&first, &second});
    std::string error;
    ASSERT_TRUE(first.Start(error, clusters)) << error;
    ASSERT_TRUE(second.Start(error, clusters)) << error;
    test::ClickHouseDatabase onFirst(first);
    std::string name = onFirst.Name();
    ClickHouseStoreSettings settings;
    settings.nodes = {first.Endpoint(), second.Endpoint()};
    settings.database = name;
    settings.cluster = "pair";
    {
        ClickHouseEventStore store(settings);
        ASSERT_TRUE(store.Open(error)) << error;
        // 40 sessions of 5 events; every batch sent twice.
        std::vector<std::shared_ptr<IngestBatch>> batches;
        for (int copy = 0; copy < 2; ++copy) {
            for (int session = 0; session < 40; ++session) {
                std::vector<std::string> lines;
                for (int i = 0; i < 5; ++i) {
                    lines.push_back(Line("e-" + std::to_string(session) + "-" + std::to_string(i),
                                         "s-" + std::to_string(session)));
                }
                auto batch = std::make_shared<IngestBatch>();
                batch->body = Body(lines);
                ASSERT_EQ(ReadUpload(*batch, 64), "");
                batches.push_back(batch);
            }
        }
        StoreWriter writer(store, {}, nullptr);
        std::vector<std::promise<void>> done(batches.size());
        for (std::size_t i = 0; i < batches.size(); ++i)
            writer.Submit(batches[i], [&done, i](IngestBatch&) { done[i].set_value(); });
        writer.Start();
        for (auto& each : done) each.get_future().get();
        std::int64_t accepted = 0;
        for (const auto& batch : batches) {
            EXPECT_EQ(batch->failure, "");
            accepted += batch->accepted;
        }
        EXPECT_EQ(accepted, 200);
        StoreCount count;
        ASSERT_TRUE(store.Count(count, error)) << error;
        EXPECT_EQ(count.rows, 200);
        EXPECT_EQ(count.distinctIds, 200);
    }
    ClickHouseClient a(first.Endpoint());
    ClickHouseClient b(second.Endpoint());
    auto onShard = [&](ClickHouseClient& client, const std::string& what) {
        ClickHouseAnswer answer = client.Run("SELECT " + what + " FROM " + name + ".events_local");
        EXPECT_TRUE(answer.ok) << answer.error;
        return std::stoll(answer.body);
    };
    std::int64_t rowsA = onShard(a, "count()");
    std::int64_t rowsB = onShard(b, "count()");
    EXPECT_GT(rowsA, 0);
    EXPECT_GT(rowsB, 0);
    EXPECT_EQ(rowsA + rowsB, 200);
    EXPECT_EQ(onShard(a, "uniqExact(id)") + onShard(b, "uniqExact(id)"), 200);
    // A session's events are on one shard.
    EXPECT_EQ(onShard(a, "count()") % 5, 0);
    b.Run("DROP DATABASE IF EXISTS " + name);
}

TEST(ClickHouseEventStore, AClusterMustBeKnownAndListEveryShard) {
    TETHER_CLICKHOUSE_OR_SKIP(server);
    test::ClickHouseDatabase database(*server);
    ClickHouseStoreSettings settings;
    settings.nodes = {server->Endpoint()};
    settings.database = database.Name();
    settings.cluster = "nowhere";
    ClickHouseEventStore store(settings);
    std::string error;
    EXPECT_FALSE(store.Open(error));
    EXPECT_NE(error.find("has no cluster named nowhere"), std::string::npos) << error;
}

}  // namespace
}  // namespace tether
