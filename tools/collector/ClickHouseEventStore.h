#pragma once
// The ClickHouse store, over the server's HTTP interface: one server, or a cluster whose shards
// each keep their own events (the collector writes through a Distributed table, sharded by
// session, and waits for every shard). Tables, in the URL's database:
//   events      one row per event: the exact text (raw) and the columns read from it
//   event_ids   the ids of events, ordered by id, fed by a materialized view on every insert
// On a cluster, events_local and event_ids_local on each shard, and events and event_ids as
// Distributed tables over them.
//
// Exactly once: a group's events are inserted only after dropping the ids repeated inside the
// group and those already in event_ids. Only ids that may have been stored are looked up: a
// filter of every id this store has seen (loaded from event_ids at start, and given every id
// before its insert is sent) tells new ids from possible repeats without asking the server, and
// the ids of the latest inserts answered, kept exactly, tell most repeats. That, and the look-up
// before the insert, hold while this collector is the only writer of the database. ClickHouse does
// not fsync an insert: an answered batch is in the server's files, not yet on its disk.
//
// Threads: StoreGroup on the writers' threads (WRITERS at once, each insert with a client of its
// own; a group that holds an id another writer's insert has waits for that insert's outcome);
// _stateMutex guards the filter, the recent ids, the ids in flight, the numbering and the idle
// clients. Latest, Before and Count on any thread, through a reader client under _readMutex.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "collector/ClickHouseClient.h"
#include "collector/EventStore.h"

namespace tether {

struct ClickHouseStoreSettings {
    // Every node listed; the first takes the writes. One, unless cluster is set.
    std::vector<ClickHouseEndpoint> nodes;
    std::string database;
    std::string cluster;  // empty: one server
};

// Reads "clickhouse://HOST:PORT[,HOST:PORT...]/DATABASE[?cluster=NAME]"; false with error set.
bool ParseClickHouseStoreUrl(const std::string& url, ClickHouseStoreSettings& settings,
                             std::string& error);

class ClickHouseEventStore : public EventStore {
  public:
    explicit ClickHouseEventStore(ClickHouseStoreSettings settings);
    ~ClickHouseEventStore() override;

    bool Open(std::string& error) override;
    int StoreGroup(std::span<IngestBatch* const> group) override;
    // Inserts overlap: while one waits for the server, the next group is made and sent.
    int Writers() const override { return WRITERS; }
    static constexpr int WRITERS = 3;
    std::vector<StoredEvent> Latest(std::size_t count) override;
    std::vector<StoredEvent> Before(std::string_view id, std::size_t count) override;
    bool Count(StoreCount& count, std::string& error) override;
    std::string Where() const override;

    class IdFilter;

    // The statement that inserts rows made by AppendRow into a table shaped as events.
    static std::string InsertInto(const std::string& table);
    // One event as a row of events in RowBinary, the form the store inserts.
    static void AppendRow(std::string& rows, std::uint64_t seq, const IngestEvent& event,
                          std::int64_t receivedAtMs);

  private:
    // Ids asked for by view, without a copy of each.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const {
            return std::hash<std::string_view>{}(id);
        }
    };
    using IdSet = std::unordered_set<std::string, IdHash, std::equal_to<>>;

    // One check and one insert for the batches given; false when the server failed them.
    bool StoreTogether(std::span<IngestBatch* const> batches, ClickHouseClient& client,
                       long& status);
    std::string Table(const char* name) const;  // "`db`.`name`"
    std::vector<std::string> InsertSettings() const;
    void Remember(const std::string& id);  // stored: its insert was answered
    // The events of a query for id, name, raw, received_at_ms, in the order it gives them.
    std::vector<StoredEvent> Read(const std::string& select);  // under _readMutex

    ClickHouseStoreSettings _settings;
    std::mutex _stateMutex;
    std::condition_variable _insertEnded;
    std::vector<std::unique_ptr<ClickHouseClient>> _idleClients;
    IdSet _inFlight;
    std::unique_ptr<IdFilter> _seen;
    static constexpr std::size_t RECENT_IDS = 200'000;
    std::unordered_set<std::string> _recent;
    // Oldest first: the ids in _recent, whose elements stay where they are until erased.
    std::deque<const std::string*> _recentOrder;
    std::uint64_t _nextSeq = 1;
    std::mutex _readMutex;
    std::unique_ptr<ClickHouseClient> _reader;
};

}  // namespace tether
