#pragma once
// Where the collector keeps the events it accepts: an SQLite database (in memory, or a file) or
// ClickHouse (one server, or a cluster's shards). Every event is kept once by its "id" as the
// exact text it arrived in. A store is written by the collector's writer (StoreWriter.h), which
// hands it every batch queued during its last write as one group, from as many threads as the
// store takes at once (one, for SQLite); its reads may come from any thread at the same time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tether {

// One event of an upload, with what the store and the live view read from it.
struct IngestEvent {
    std::string_view raw;  // the exact text of the array element, inside its batch's body
    std::string id;
    std::string name;
    std::string type;
    std::string userId;
    std::string sessionId;
    std::int64_t createdAtMs = 0;  // created_at in Unix ms; 0 when it is not in the line's form
};

// One upload, and what storing it came to.
struct IngestBatch {
    std::string body;  // owns the text that the events' raw views point into
    std::vector<IngestEvent> events;
    std::int64_t receivedAtMs = 0;  // Unix ms
    // Set by the store: why nothing of the batch was kept (empty once it is stored), how many of
    // its events were new and how many were already stored, and which were new (indexes).
    std::string failure;
    std::int64_t accepted = 0;
    std::int64_t duplicates = 0;
    std::vector<std::size_t> stored;
};

struct StoredEvent {
    std::string id;
    std::string name;
    std::string json;
    std::int64_t receivedAtMs = 0;
};

// Rows kept and distinct ids among them: equal when no event was stored twice.
struct StoreCount {
    std::int64_t rows = 0;
    std::int64_t distinctIds = 0;
};

class EventStore {
  public:
    virtual ~EventStore() = default;
    // Opens the store and creates its tables when they are missing.
    virtual bool Open(std::string& error) = 0;
    // Stores the group, each batch all or nothing, and sets each batch's outcome; gives the
    // number of commits (or inserts) that made it. The writer's thread only.
    virtual int StoreGroup(std::span<IngestBatch* const> group) = 0;
    // How many writer threads may call StoreGroup at once.
    virtual int Writers() const { return 1; }
    // The latest count events stored, oldest first; all of them with count 0. Any thread.
    virtual std::vector<StoredEvent> Latest(std::size_t count) = 0;
    // The count events stored just before the event with this id, oldest first; none when no
    // event has the id. Any thread.
    virtual std::vector<StoredEvent> Before(std::string_view id, std::size_t count) = 0;
    virtual bool Count(StoreCount& count, std::string& error) = 0;
    // Where the events are, for the start-up line: "memory", a file, a URL without credentials.
    virtual std::string Where() const = 0;
};

// The store that --store and --db name. storeUrl: empty for SQLite, else
// "clickhouse://HOST:PORT/DATABASE[?cluster=NAME]"; a cluster lists its shards' HTTP addresses
// as HOST:PORT,HOST:PORT, the first of which takes the writes. Null with error set when the
// URL is not one of those forms.
struct StoreSettings {
    std::string storeUrl;
    std::string databasePath;  // SQLite; empty: in memory
    std::string user;          // ClickHouse
    std::string password;      // ClickHouse; never shown
};
std::unique_ptr<EventStore> MakeEventStore(const StoreSettings& settings, std::string& error);

}  // namespace tether
