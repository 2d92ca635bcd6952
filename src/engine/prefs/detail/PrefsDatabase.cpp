/*
 * Keeps typed values in one SQLite table and sorts SQLite's errors into the outcomes that callers
 * act on. OpenAndLoad has to succeed before Write or WriteAll can do anything, because it prepares
 * the two statements they share; a failed open closes everything again, so both then answer that
 * the file is not open. Load reads the rows for the writable open and for ReadOnly, which works on
 * short-lived connections of its own. Failure reads the connection's latest error, so it runs
 * before any further SQLite call there.
 */
#include "engine/prefs/detail/PrefsDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tether {

namespace {

// The type column's values; they are part of the file format.
enum class ValueType { Int = 0, Float = 1, Text = 2 };

// `value` has no declared type, so SQLite stores integers, reals and text just as they are bound,
// without converting them.
const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS prefs ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL,"
    " value NOT NULL) WITHOUT ROWID";
// The parameter numbers are the ones BindChange fills: 1 key, 2 type, 3 value. DELETE uses only
// the first, which is why binding can stop after the key when there is no value.
const char* UPSERT =
    "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
const char* DELETE = "DELETE FROM prefs WHERE key = ?1";

void BindChange(sqlite3_stmt* statement, std::string_view key,
                const std::optional<PrefsDatabase::Value>& value) {
    // A string_view need not end in a zero byte, so the length is passed; SQLITE_TRANSIENT makes
    // SQLite take its own copy before the view can go away.
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (!value) return;
    if (const auto* number = std::get_if<std::int32_t>(&*value)) {
        sqlite3_bind_int(statement, 2, static_cast<int>(ValueType::Int));
        sqlite3_bind_int64(statement, 3, *number);
    } else if (const auto* real = std::get_if<float>(&*value)) {
        sqlite3_bind_int(statement, 2, static_cast<int>(ValueType::Float));
        // Widening a finite float to double is exact, so Load's narrowing gives back the same
        // float.
        sqlite3_bind_double(statement, 3, *real);
    } else {
        const auto& text = std::get<std::string>(*value);
        sqlite3_bind_int(statement, 2, static_cast<int>(ValueType::Text));
        sqlite3_bind_text(statement, 3, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
}

// A path as the file part of an SQLite URI: everything but plain characters percent-encoded.
std::string UriPath(const std::string& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri;
    // Unsigned, or bytes above 0x7F could turn negative and `c >> 4` would index outside HEX. A
    // space (0x20) becomes %20; a '?' or '#' left plain would end the path early.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0xF];
        }
    }
    return uri;
}

}  // namespace

// Has to be called before the failed statement is finalized or reset. The mask cuts an extended
// code to its primary one: 779 (a corrupt index) & 0xFF is 11, SQLITE_CORRUPT. SQLite leaves the
// handle null only when it could not allocate it.
PrefsDatabase::Result PrefsDatabase::Failure() const {
    if (!_db) return {Outcome::Failed, "out of memory"};
    int code = sqlite3_extended_errcode(_db) & 0xFF;
    bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    return {damaged ? Outcome::Damaged : Outcome::Failed, sqlite3_errmsg(_db)};
}

PrefsDatabase::Result PrefsDatabase::Opened(const char* sql) {
    return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? Result{} : Failure();
}

PrefsDatabase::Result PrefsDatabase::OpenAndLoad(Values& values) {
    // Lets the same object be opened again without leaking the earlier connection and statements.
    Close();
    values.clear();
    std::error_code ignored;
    auto parent = std::filesystem::path(_path).parent_path();
    // An error here is dropped because the open below then fails and gives the reason. A bare file
    // name has no parent to create.
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);

    // Wrapped in a lambda so that every early return passes through the one cleanup after it.
    auto result = [&]() -> Result {
        if (sqlite3_open_v2(_path.c_str(), &_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return Failure();
        sqlite3_extended_result_codes(_db, 1);
        // Waits up to 2000 ms for another connection's lock before reporting busy.
        sqlite3_busy_timeout(_db, 2000);
        // SQLite quietly opens a write-protected file for reading only; every write would fail.
        if (sqlite3_db_readonly(_db, "main") == 1)
            return {Outcome::Failed, "attempt to write a readonly database"};
        // Committed changes then survive the process being killed, and no commit waits for a sync.
        if (Result r = Opened("PRAGMA journal_mode = WAL"); !r.Ok()) return r;
        if (Result r = Opened("PRAGMA synchronous = NORMAL"); !r.Ok()) return r;
        // The integrity check is what notices a damaged file before we trust any value in it.
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(_db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
            return Failure();
        Result checked;
        if (sqlite3_step(check) != SQLITE_ROW) {
            // No row means that the check itself could not run; the error code decides whether
            // that counts as damage or as a passing failure.
            checked = Failure();
        } else if (auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                   !verdict || std::string_view(verdict) != "ok") {
            std::string found = verdict ? verdict : "";
            std::replace(found.begin(), found.end(), '\n', ' ');
            checked = {Outcome::Damaged, "integrity check failed: " + found};
        }
        // `checked` already holds its own copy of the message, so finalizing cannot change it.
        sqlite3_finalize(check);
        if (!checked.Ok()) return checked;
        if (Result r = Opened(SCHEMA); !r.Ok()) return r;
        // Preparing compiles against the table, so this has to follow SCHEMA.
        if (sqlite3_prepare_v2(_db, UPSERT, -1, &_upsert, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(_db, DELETE, -1, &_delete, nullptr) != SQLITE_OK)
            return Failure();
        return Load(values);
    }();
    // Load may have stopped halfway; the caller gets all values or none.
    if (!result.Ok()) {
        Close();
        values.clear();
    }
    return result;
}

PrefsDatabase::Result PrefsDatabase::ReadOnly(const std::string& path, Values& values) {
    auto read = [&](const char* mode) {
        // A new reader for each try: its destructor closes the handle, which SQLite may hand out
        // even when opening fails.
        PrefsDatabase reader(path);
        values.clear();
        std::string uri = "file:" + UriPath(path) + "?" + mode;
        if (sqlite3_open_v2(uri.c_str(), &reader._db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return reader.Failure();
        sqlite3_extended_result_codes(reader._db, 1);
        return reader.Load(values);
    };
    // A read through SQLite's locks first. Reading the main file alone (when its journal cannot
    // be opened) misses changes still in the journal and may catch the file mid-write, so what it
    // calls damage proves nothing.
    Result result = read("mode=ro");
    // Damage found by the first read stands; only a Failed result leads to the second.
    if (result.outcome == Outcome::Failed) {
        result = read("immutable=1");
        if (result.outcome == Outcome::Damaged) result.outcome = Outcome::Failed;
    }
    if (!result.Ok()) values.clear();
    return result;
}

PrefsDatabase::Result PrefsDatabase::Load(Values& values) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(_db, "SELECT key, type, value FROM prefs", -1, &select, nullptr) !=
        SQLITE_OK)
        return Failure();
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        std::string key(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
        // A row with any other type number matches no case and is left out of `values`, without
        // failing the load.
        switch (static_cast<ValueType>(sqlite3_column_int(select, 1))) {
            case ValueType::Int:
                values[key] = static_cast<std::int32_t>(sqlite3_column_int64(select, 2));
                break;
            case ValueType::Float:
                values[key] = static_cast<float>(sqlite3_column_double(select, 2));
                break;
            case ValueType::Text: {
                const unsigned char* text = sqlite3_column_text(select, 2);
                values[key] =
                    std::string(text ? reinterpret_cast<const char*>(text) : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
                break;
            }
        }
    }
    // The loop also ends on an error, with the rows read so far still in `values`; both callers
    // clear them.
    Result result = rc == SQLITE_DONE ? Result{} : Failure();
    sqlite3_finalize(select);
    return result;
}

// Outside a transaction the single step commits by itself; within WriteAll it joins the open one.
// Deleting a key that is not there still counts as success.
PrefsDatabase::Result PrefsDatabase::Write(std::string_view key,
                                           const std::optional<Value>& value) {
    sqlite3_stmt* statement = value ? _upsert : _delete;
    if (!statement) return {Outcome::Failed, "the file is not open"};
    BindChange(statement, key, value);
    Result result = sqlite3_step(statement) == SQLITE_DONE ? Result{} : Failure();
    // SQLite refuses new bindings on a statement that has been stepped but not reset, so this runs
    // after failures too.
    sqlite3_reset(statement);
    return result;
}

PrefsDatabase::Result PrefsDatabase::WriteAll(const Values& values) {
    if (!_upsert) return {Outcome::Failed, "the file is not open"};
    // IMMEDIATE takes the write lock at once, so a busy file is reported before any row is
    // touched.
    if (Result r = Opened("BEGIN IMMEDIATE"); !r.Ok()) return r;
    Result result = Opened("DELETE FROM prefs");
    for (auto it = values.begin(); result.Ok() && it != values.end(); ++it) {
        result = Write(it->first, it->second);
    }
    if (result.Ok()) result = Opened("COMMIT");
    // Brings the old rows back, and ends a transaction that a failed COMMIT may leave open, which
    // would make the next BEGIN fail. `result` keeps the first error.
    if (!result.Ok()) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

void PrefsDatabase::Close() {
    // Statements go before their connection, since sqlite3_close_v2 puts off the real close while
    // any remain. Finalizing null does nothing, so closing twice is fine.
    sqlite3_finalize(_upsert);
    sqlite3_finalize(_delete);
    _upsert = _delete = nullptr;
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

}  // namespace tether
