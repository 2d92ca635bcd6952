/*
 * Keeps events in one SQLite table and reads them back in the order they were stored. Open creates
 * the table and has to succeed first, since the other calls use its connection. StoreGroup takes
 * the lock and leaves the SQL to StoreLocked, which reports through the fields of each batch.
 * Latest and Before share Select, which takes the same lock, so a read waits for a group in
 * progress.
 */
#include "collector/SqliteEventStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace tether {

SqliteEventStore::SqliteEventStore(std::string path) : _path(std::move(path)) {}

SqliteEventStore::~SqliteEventStore() {
    if (_db) sqlite3_close_v2(_db);
}

// Runs without _mutex, so it has to finish before other threads use the store.
bool SqliteEventStore::Open(std::string& error) {
    std::string path = _path.empty() ? ":memory:" : _path;
    if (sqlite3_open(path.c_str(), &_db) != SQLITE_OK) {
        error = "collector: cannot open the database " + path + ": " + sqlite3_errmsg(_db);
        return false;
    }
    // A batch is answered as accepted only once its commit is synced: its sender then deletes it.
    const char* schema =
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = FULL;"
        "CREATE TABLE IF NOT EXISTS events ("
        " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " id TEXT NOT NULL UNIQUE,"
        " name TEXT,"
        " received_at INTEGER NOT NULL,"
        " json TEXT NOT NULL)";
    if (sqlite3_exec(_db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = "collector: cannot set up " + path + ": " + sqlite3_errmsg(_db);
        return false;
    }
    return true;
}

// Returns the number of commits, 1 or 0. A 1 does not mean that each batch was stored: one rolled
// back alone carries its reason in failure.
int SqliteEventStore::StoreGroup(std::span<IngestBatch* const> group) {
    std::lock_guard lock(_mutex);
    bool committed = false;
    try {
        committed = StoreLocked(group);
    } catch (const std::exception& error) {
        // With autocommit back on, SQLite has already ended the transaction and a ROLLBACK would
        // fail; a transaction left open would make the next BEGIN fail.
        if (!sqlite3_get_autocommit(_db)) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        for (IngestBatch* batch : group)
            batch->failure = std::string("storage failed: ") + error.what();
    }
    return committed ? 1 : 0;
}

bool SqliteEventStore::StoreLocked(std::span<IngestBatch* const> group) {
    sqlite3_stmt* insert = nullptr;
    // Finalized on every way out, an exception included.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insertOwner(nullptr, sqlite3_finalize);
    auto message = [this](const char* step) {
        return std::string("storage failed (") + step + "): " + sqlite3_errmsg(_db);
    };
    // Whatever the group did is undone, and every batch of it is refused.
    auto failGroup = [&](const char* step) {
        // Read first: the finalize and the ROLLBACK below can replace the connection's last error.
        std::string failure = message(step);
        insertOwner.reset();
        if (!sqlite3_get_autocommit(_db)) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        for (IngestBatch* batch : group) {
            // A batch refused by its own insert keeps that more exact reason.
            if (batch->failure.empty()) batch->failure = failure;
            batch->accepted = 0;
            batch->duplicates = 0;
            batch->stored.clear();
        }
        return false;
    };
    auto exec = [this](const char* sql) {
        return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    // Takes the write lock at once, so that another connection's lock shows here and not halfway
    // through the inserts.
    if (!exec("BEGIN IMMEDIATE")) return failGroup("begin");
    if (sqlite3_prepare_v2(_db,
                           "INSERT INTO events(id, name, received_at, json) VALUES(?1, ?2, ?3, ?4)"
                           " ON CONFLICT(id) DO NOTHING",
                           -1, &insert, nullptr) != SQLITE_OK) {
        return failGroup("prepare");
    }
    insertOwner.reset(insert);
    for (IngestBatch* batch : group) {
        if (!exec("SAVEPOINT batch")) return failGroup("savepoint");
        bool inserted = true;
        for (std::size_t i = 0; i < batch->events.size() && inserted; ++i) {
            const IngestEvent& event = batch->events[i];
            // SQLITE_STATIC makes no copy: the event's texts have to stay in place until the
            // statement is bound again or finalized.
            sqlite3_bind_text(insert, 1, event.id.data(), static_cast<int>(event.id.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, event.name.data(), static_cast<int>(event.name.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, batch->receivedAtMs);
            sqlite3_bind_text(insert, 4, event.raw.data(), static_cast<int>(event.raw.size()),
                              SQLITE_STATIC);
            inserted = sqlite3_step(insert) == SQLITE_DONE;
            // A known id is no error: the step is done with no row changed. If b is stored
            // already, a batch of a, b, a gives accepted 1, duplicates 2 and stored {0}.
            if (!inserted) {
                batch->failure = message("insert");
            } else if (sqlite3_changes(_db) > 0) {
                ++batch->accepted;
                batch->stored.push_back(i);
            } else {
                ++batch->duplicates;
            }
            sqlite3_reset(insert);
        }
        if (inserted) {
            if (!exec("RELEASE batch")) return failGroup("release");
            continue;
        }
        // A full disk or an I/O error ends the whole transaction, and the batches before with it.
        if (sqlite3_get_autocommit(_db)) return failGroup("insert");
        // ROLLBACK TO undoes the rows but leaves the savepoint open; RELEASE removes it, so that
        // the next batch can open its own in the same transaction.
        if (!exec("ROLLBACK TO batch") || !exec("RELEASE batch")) return failGroup("rollback");
        batch->accepted = 0;
        batch->duplicates = 0;
        batch->stored.clear();
    }
    insertOwner.reset();
    // A failed commit also refuses batches already released, since RELEASE merged their rows into
    // the transaction without saving them.
    if (!exec("COMMIT")) return failGroup("commit");
    return true;
}

std::vector<StoredEvent> SqliteEventStore::Latest(std::size_t count) {
    if (count == 0)
        return Select("SELECT id, name, json, received_at FROM events ORDER BY seq", {}, 0);
    return Select("SELECT id, name, json, received_at FROM events ORDER BY seq DESC LIMIT ?2", {},
                  count);
}

// With a, b, c, d stored, id d and count 2 read c, b and return b, c. An unknown id makes the
// subquery NULL, so no row matches and the result is empty.
std::vector<StoredEvent> SqliteEventStore::Before(std::string_view id, std::size_t count) {
    return Select(
        "SELECT id, name, json, received_at FROM events"
        " WHERE seq < (SELECT seq FROM events WHERE id = ?1) ORDER BY seq DESC LIMIT ?2",
        id, count);
}

std::vector<StoredEvent> SqliteEventStore::Select(const char* sql, std::string_view id,
                                                  std::size_t count) {
    std::lock_guard lock(_mutex);
    std::vector<StoredEvent> events;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(_db, sql, -1, &select, nullptr) != SQLITE_OK) return events;
    if (!id.empty()) {
        sqlite3_bind_text(select, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    }
    if (count > 0) sqlite3_bind_int64(select, 2, static_cast<sqlite3_int64>(count));
    auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(select, column);
        // A NULL name reads as an empty text. The copy is needed because the next step invalidates
        // SQLite's pointer.
        return std::string(value ? reinterpret_cast<const char*>(value) : "");
    };
    while (sqlite3_step(select) == SQLITE_ROW)
        events.push_back({text(0), text(1), text(2), sqlite3_column_int64(select, 3)});
    sqlite3_finalize(select);
    // Read newest first, to take the latest count.
    if (count > 0) std::reverse(events.begin(), events.end());
    return events;
}

bool SqliteEventStore::Count(StoreCount& count, std::string& error) {
    std::lock_guard lock(_mutex);
    sqlite3_stmt* select = nullptr;
    // id is UNIQUE, so the two numbers agree as long as that constraint holds.
    if (sqlite3_prepare_v2(_db, "SELECT count(*), count(DISTINCT id) FROM events", -1, &select,
                           nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(_db);
        return false;
    }
    bool ok = sqlite3_step(select) == SQLITE_ROW;
    if (ok) {
        count.rows = sqlite3_column_int64(select, 0);
        count.distinctIds = sqlite3_column_int64(select, 1);
    } else {
        error = sqlite3_errmsg(_db);
    }
    sqlite3_finalize(select);
    return ok;
}

}  // namespace tether
