#include "engine/prefs/SqlitePreferenceStore.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace tether {

namespace {

const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS prefs ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL,"
    " value NOT NULL) WITHOUT ROWID";
const char* UPSERT =
    "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
const char* DELETE = "DELETE FROM prefs WHERE key = ?1";

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

SqlitePreferenceStore::SqlitePreferenceStore(std::string path, Log& log)
    : _path(std::move(path)), _log(log) {
    std::lock_guard lock(_mutex);
    if (Open()) return;
    std::string reason = _db ? sqlite3_errmsg(_db) : "cannot open";
    Close();
    std::error_code ec;
    if (std::filesystem::exists(_path, ec)) {
        MoveAside(reason);
        if (Open()) return;
        reason = _db ? sqlite3_errmsg(_db) : "cannot open";
        Close();
    }
    _cache.Clear();
    _log.Error("prefs: cannot open " + _path + " (" + reason +
               "); preferences are kept in memory for this run only. Check that the data folder is "
               "writable.");
}

SqlitePreferenceStore::~SqlitePreferenceStore() {
    std::lock_guard lock(_mutex);
    Close();
}

bool SqlitePreferenceStore::Open() {
    std::error_code ec;
    auto parent = std::filesystem::path(_path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (sqlite3_open_v2(_path.c_str(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(_db, 2000);
    // The integrity check is what notices a damaged file before we trust any value in it.
    if (!Exec(_db, "PRAGMA journal_mode = WAL") || !Exec(_db, "PRAGMA synchronous = FULL"))
        return false;
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(_db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
        return false;
    bool healthy =
        sqlite3_step(check) == SQLITE_ROW &&
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    if (!healthy) return false;
    if (!Exec(_db, SCHEMA)) return false;
    if (sqlite3_prepare_v2(_db, UPSERT, -1, &_upsert, nullptr) != SQLITE_OK) return false;
    if (sqlite3_prepare_v2(_db, DELETE, -1, &_delete, nullptr) != SQLITE_OK) return false;
    return LoadAll();
}

bool SqlitePreferenceStore::LoadAll() {
    _cache.Clear();
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(_db, "SELECT key, type, value FROM prefs", -1, &select, nullptr) !=
        SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        std::string key(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
        switch (static_cast<ValueType>(sqlite3_column_int(select, 1))) {
            case ValueType::Int:
                _cache.Set(key, static_cast<std::int32_t>(sqlite3_column_int64(select, 2)));
                break;
            case ValueType::Float:
                _cache.Set(key, static_cast<float>(sqlite3_column_double(select, 2)));
                break;
            case ValueType::Text: {
                const unsigned char* text = sqlite3_column_text(select, 2);
                _cache.Set(key,
                           std::string(text ? reinterpret_cast<const char*>(text) : "",
                                       static_cast<std::size_t>(sqlite3_column_bytes(select, 2))));
                break;
            }
        }
    }
    sqlite3_finalize(select);
    return rc == SQLITE_DONE;
}

void SqlitePreferenceStore::Close() {
    sqlite3_finalize(_upsert);
    sqlite3_finalize(_delete);
    _upsert = _delete = nullptr;
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

void SqlitePreferenceStore::MoveAside(const std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string aside = _path + ".corrupt";
    for (int n = 1; fs::exists(aside, ec); ++n) aside = _path + ".corrupt-" + std::to_string(n);
    fs::rename(_path, aside, ec);
    if (ec) {
        fs::remove(_path, ec);
        aside = "(removed: it could not be renamed)";
    }
    // A journal left beside the damaged file belongs to it, not to the fresh one.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(_path + suffix, ignored);
    }
    _log.Error("prefs: " + _path + " is not a readable preference database (" + reason +
               "); moved it to " + aside + " and started a fresh store");
}

void SqlitePreferenceStore::SetInt(std::string_view key, std::int32_t value) {
    Upsert(key, ValueType::Int, value);
}

void SqlitePreferenceStore::SetFloat(std::string_view key, float value) {
    Upsert(key, ValueType::Float, value);
}

void SqlitePreferenceStore::SetString(std::string_view key, std::string_view value) {
    Upsert(key, ValueType::Text, std::string(value));
}

void SqlitePreferenceStore::Upsert(std::string_view key, ValueType type,
                                   const MemoryPreferenceStore::Value& value) {
    std::lock_guard lock(_mutex);
    _cache.Set(key, value);
    if (!_upsert) return;
    sqlite3_reset(_upsert);
    sqlite3_bind_text(_upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(_upsert, 2, static_cast<int>(type));
    switch (type) {
        case ValueType::Int:
            sqlite3_bind_int64(_upsert, 3, std::get<std::int32_t>(value));
            break;
        case ValueType::Float:
            sqlite3_bind_double(_upsert, 3, std::get<float>(value));
            break;
        case ValueType::Text: {
            const auto& text = std::get<std::string>(value);
            sqlite3_bind_text(_upsert, 3, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            break;
        }
    }
    if (sqlite3_step(_upsert) != SQLITE_DONE) ReportWriteError(key);
    sqlite3_reset(_upsert);
}

void SqlitePreferenceStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(_mutex);
    _cache.DeleteKey(key);
    if (!_delete) return;
    sqlite3_reset(_delete);
    sqlite3_bind_text(_delete, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(_delete) != SQLITE_DONE) ReportWriteError(key);
    sqlite3_reset(_delete);
}

void SqlitePreferenceStore::ReportWriteError(std::string_view key) {
    _log.Error("prefs: cannot write \"" + std::string(key) + "\" to " + _path + " (" +
               sqlite3_errmsg(_db) + "); the value is kept for this run only");
}

bool SqlitePreferenceStore::IsPersistent() const {
    std::lock_guard lock(_mutex);
    return _db != nullptr;
}

}  // namespace tether
