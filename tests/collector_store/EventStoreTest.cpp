// The collector's stores, SQLite and ClickHouse alike, driven through the writer the collector
// uses: each event once by id however often it comes, each batch all or nothing, and what a
// store held before a restart still counts.

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "analytics_common/TempDir.h"
#include "clickhouse/ClickHouseServer.h"
#include "collector/ClickHouseEventStore.h"
#include "collector/EventStore.h"
#include "collector/StoreWriter.h"
#include "collector/UploadReader.h"

namespace tether {
namespace {

std::string Line(const std::string& id, const std::string& session = "s-1") {
    return R"({"id":")" + id +
           R"(","name":"game_start","type":"app","user_id":"u-1","session_id":")" + session +
           R"(","created_at":"2024-05-01T10:00:00.250Z","data":{"level":"caf\u00e9 \"1\""}})";
}

std::shared_ptr<IngestBatch> Batch(const std::vector<std::string>& lines) {
    auto batch = std::make_shared<IngestBatch>();
    batch->body = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) batch->body += (i ? ", " : "") + lines[i];
    batch->body += "]";
    EXPECT_EQ(ReadUpload(*batch, 64), "");
    batch->receivedAtMs = 1'714'557'600'000;
    return batch;
}

// Hands every batch to the writer at once, so that they can share a group, and waits for all.
std::vector<std::shared_ptr<IngestBatch>> StoreAll(
    EventStore& store, std::vector<std::shared_ptr<IngestBatch>> batches) {
    StoreWriter writer(store, {}, nullptr);
    std::vector<std::future<void>> done;
    std::vector<std::promise<void>> promises(batches.size());
    for (auto& promise : promises) done.push_back(promise.get_future());
    for (std::size_t i = 0; i < batches.size(); ++i)
        writer.Submit(batches[i], [&promises, i](IngestBatch&) { promises[i].set_value(); });
    writer.Start();
    for (auto& each : done) each.get();
    return batches;
}

struct StoreKind {
    const char* name;
    bool clickhouse;
    bool file;
};

class EventStoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        if (GetParam().clickhouse) {
            std::string reason;
            _server = test::SharedClickHouse(reason);
            if (!_server) GTEST_SKIP() << reason;
            _database = std::make_unique<test::ClickHouseDatabase>(*_server);
        }
    }
    std::unique_ptr<EventStore> Open() {
        StoreSettings settings;
        if (GetParam().clickhouse) settings.storeUrl = _database->StoreUrl();
        if (GetParam().file) settings.databasePath = _dir.File("events.db");
        std::string error;
        std::unique_ptr<EventStore> store = MakeEventStore(settings, error);
        EXPECT_TRUE(store && store->Open(error)) << error;
        return store;
    }
    StoreCount Count(EventStore& store) {
        StoreCount count;
        std::string error;
        EXPECT_TRUE(store.Count(count, error)) << error;
        return count;
    }

    test::TempDir _dir{"tether-store"};
    test::ClickHouseServer* _server = nullptr;
    std::unique_ptr<test::ClickHouseDatabase> _database;
};

TEST_P(EventStoreTest, ARetriedOrRepeatedEventIsStoredOnceWhereverTheRepeatIs) {
    std::unique_ptr<EventStore> store = Open();
    // A repeat inside a batch, in another batch of the same group, and a device's whole retry.
    auto batches =
        StoreAll(*store, {Batch({Line("a"), Line("b"), Line("a")}), Batch({Line("b"), Line("c")}),
                          Batch({Line("a"), Line("b"), Line("c")})});
    EXPECT_EQ(batches[0]->accepted + batches[1]->accepted + batches[2]->accepted, 3);
    EXPECT_EQ(batches[0]->accepted, 2);
    EXPECT_EQ(batches[0]->duplicates, 1);
    EXPECT_EQ(batches[2]->accepted, 0);
    EXPECT_EQ(batches[2]->duplicates, 3);
    for (const auto& batch : batches) EXPECT_EQ(batch->failure, "");
    // Later, in a group of its own.
    auto retry = StoreAll(*store, {Batch({Line("c"), Line("d")})});
    EXPECT_EQ(retry[0]->accepted, 1);
    EXPECT_EQ(retry[0]->duplicates, 1);
    StoreCount count = Count(*store);
    EXPECT_EQ(count.rows, 4);
    EXPECT_EQ(count.distinctIds, 4);
}

TEST_P(EventStoreTest, KeepsTheExactTextInTheOrderStoredAndTheLatestOnAsk) {
    std::unique_ptr<EventStore> store = Open();
    StoreAll(*store, {Batch({Line("a"), Line("b")})});
    StoreAll(*store, {Batch({Line("c")})});
    std::vector<StoredEvent> all = store->Latest(0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "a");
    EXPECT_EQ(all[0].json, Line("a"));
    EXPECT_EQ(all[0].name, "game_start");
    EXPECT_EQ(all[0].receivedAtMs, 1'714'557'600'000);
    EXPECT_EQ(all[2].id, "c");
    std::vector<StoredEvent> latest = store->Latest(2);
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].id, "b");
    EXPECT_EQ(latest[1].id, "c");
}

TEST_P(EventStoreTest, GivesTheEventsStoredBeforeAnother) {
    std::unique_ptr<EventStore> store = Open();
    StoreAll(*store, {Batch({Line("a"), Line("b"), Line("c")})});
    StoreAll(*store, {Batch({Line("d"), Line("e")})});
    struct Case {
        std::string before;
        std::size_t count;
        std::vector<std::string> ids;  // oldest first
    };
    const Case cases[] = {
        {"e", 2, {"c", "d"}},
        {"c", 10, {"a", "b"}},
        {"a", 10, {}},
        {"zz", 10, {}},
        // An id is data, never part of the query.
        {"x' OR 1 = 1 OR id = '", 10, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const StoredEvent& event : store->Before(c.before, c.count)) ids.push_back(event.id);
        EXPECT_EQ(ids, c.ids) << c.before;
    }
    std::vector<StoredEvent> before = store->Before("b", 1);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].json, Line("a"));
    EXPECT_EQ(before[0].receivedAtMs, 1'714'557'600'000);
}

TEST_P(EventStoreTest, WhatWasStoredBeforeARestartIsStillADuplicateAfterIt) {
    if (!GetParam().clickhouse && !GetParam().file) GTEST_SKIP() << "memory does not outlive";
    {
        std::unique_ptr<EventStore> store = Open();
        StoreAll(*store, {Batch({Line("a"), Line("b")})});
    }
    std::unique_ptr<EventStore> store = Open();
    auto retry = StoreAll(*store, {Batch({Line("a"), Line("b"), Line("c")})});
    EXPECT_EQ(retry[0]->accepted, 1);
    EXPECT_EQ(retry[0]->duplicates, 2);
    std::vector<StoredEvent> all = store->Latest(0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].id, "c");  // numbered on from where the last run stopped
    EXPECT_EQ(Count(*store).rows, 3);
}

// An id is any text: one the store has to escape is known after a restart as well as any other.
TEST_P(EventStoreTest, AnIdWithControlsOrABackslashIsStillADuplicateAfterARestart) {
    if (!GetParam().clickhouse && !GetParam().file) GTEST_SKIP() << "memory does not outlive";
    const std::vector<std::string> ids{R"(tab\tin)", R"(back\\slash)", R"(line\nfeed)",
                                       R"(carriage\rreturn)", R"(form\ffeed)"};
    std::vector<std::string> lines;
    for (const std::string& id : ids) lines.push_back(Line(id));
    {
        std::unique_ptr<EventStore> store = Open();
        StoreAll(*store, {Batch(lines)});
    }
    std::unique_ptr<EventStore> store = Open();
    auto retry = StoreAll(*store, {Batch(lines)});
    EXPECT_EQ(retry[0]->accepted, 0);
    EXPECT_EQ(retry[0]->duplicates, 5);
    EXPECT_EQ(Count(*store).rows, 5);
}

INSTANTIATE_TEST_SUITE_P(Stores, EventStoreTest,
                         ::testing::Values(StoreKind{"SqliteMemory", false, false},
                                           StoreKind{"SqliteFile", false, true},
                                           StoreKind{"ClickHouse", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tether
