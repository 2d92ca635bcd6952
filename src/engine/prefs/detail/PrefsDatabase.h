#pragma once
// One connection to the preference file: its schema, loading every row, and one change per
// transaction. Each result says whether SQLite found the file damaged (corrupt, not a database, or
// failing its integrity check) or failed for a reason that may pass (full disk, I/O error, busy,
// read-only). Used by one thread at a time.

#include <optional>
#include <string>
#include <string_view>

#include "engine/prefs/MemoryPreferenceStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tether {

class PrefsDatabase {
  public:
    enum class Outcome { Ok, Damaged, Failed };
    struct Result {
        Outcome outcome = Outcome::Ok;
        std::string message;  // SQLite's, when not Ok
        bool Ok() const { return outcome == Outcome::Ok; }
    };
    using Value = MemoryPreferenceStore::Value;
    using Values = MemoryPreferenceStore::Values;

    explicit PrefsDatabase(std::string path) : _path(std::move(path)) {}
    ~PrefsDatabase() { Close(); }
    PrefsDatabase(const PrefsDatabase&) = delete;
    PrefsDatabase& operator=(const PrefsDatabase&) = delete;

    // Opens for writing (creating the file and its table), checks the file's integrity and reads
    // every value into `values`.
    Result OpenAndLoad(Values& values);
    // Reads every value without writing anything: for a file that cannot be opened for writing.
    // Falls back to reading the main file alone when its journal cannot be opened.
    static Result ReadOnly(const std::string& path, Values& values);

    // One change (a value, or none to delete the key) as its own transaction.
    Result Write(std::string_view key, const std::optional<Value>& value);
    // Every value in one transaction, replacing whatever the table held.
    Result WriteAll(const Values& values);

    bool IsOpen() const { return _db != nullptr; }
    void Close();

  private:
    Result Opened(const char* sql);
    Result Failure() const;
    Result Load(Values& values);

    std::string _path;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
};

}  // namespace tether
