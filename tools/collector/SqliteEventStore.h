#pragma once
// The embedded store: one SQLite database, in memory or in a file. A group is one transaction,
// one savepoint per batch, so that one sync serves the group and a batch that fails is rolled
// back alone; with a file, a batch counts as stored once its commit is synced (WAL, synchronous
// FULL). _mutex guards the connection, shared by the writer and the readers.

#include <mutex>

#include "collector/EventStore.h"

struct sqlite3;

namespace tether {

class SqliteEventStore : public EventStore {
  public:
    explicit SqliteEventStore(std::string path);  // empty: in memory
    ~SqliteEventStore() override;

    bool Open(std::string& error) override;
    int StoreGroup(std::span<IngestBatch* const> group) override;
    std::vector<StoredEvent> Latest(std::size_t count) override;
    std::vector<StoredEvent> Before(std::string_view id, std::size_t count) override;
    bool Count(StoreCount& count, std::string& error) override;
    std::string Where() const override { return _path.empty() ? "memory" : _path; }

  private:
    bool StoreLocked(std::span<IngestBatch* const> group);
    // Events of a SELECT of id, name, json, received_at, newest first when limited to count;
    // ?1 is id, ?2 the count (0: no limit). Oldest first.
    std::vector<StoredEvent> Select(const char* sql, std::string_view id, std::size_t count);

    const std::string _path;
    std::mutex _mutex;
    sqlite3* _db = nullptr;
};

}  // namespace tether
