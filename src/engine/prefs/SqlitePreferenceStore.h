#pragma once
// The preference store on one SQLite file (prefs.sqlite3 in the data folder). Every value is also
// kept in memory, so reads never touch the disk; each write is its own committed transaction with
// full sync, so it is durable when the call returns.
//
// A file that SQLite cannot read as a database is moved aside (logged as an error) and a fresh
// store starts in its place. When not even a fresh file can be written, the store keeps working
// in memory for this run and says so in the log. Thread-safe.

#include <mutex>
#include <string>

#include "engine/prefs/MemoryPreferenceStore.h"
#include "platform/Log.h"
#include "platform/Prefs.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tether {

class SqlitePreferenceStore : public IPreferenceStore {
  public:
    static constexpr const char* FILE_NAME = "prefs.sqlite3";

    SqlitePreferenceStore(std::string path, Log& log);
    ~SqlitePreferenceStore() override;
    SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
    SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

    std::int32_t GetInt(std::string_view key) const override { return _cache.GetInt(key); }
    float GetFloat(std::string_view key) const override { return _cache.GetFloat(key); }
    std::string GetString(std::string_view key) const override { return _cache.GetString(key); }
    bool HasKey(std::string_view key) const override { return _cache.HasKey(key); }
    void SetInt(std::string_view key, std::int32_t value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;

    // False when the store runs in memory only (the file could not be opened or created).
    bool IsPersistent() const;
    const std::string& Path() const { return _path; }

  private:
    enum class ValueType { Int = 0, Float = 1, Text = 2 };

    bool Open();
    bool LoadAll();
    void Close();
    void MoveAside(const std::string& reason);
    void Upsert(std::string_view key, ValueType type, const MemoryPreferenceStore::Value& value);
    void ReportWriteError(std::string_view what);

    std::string _path;
    Log& _log;
    mutable std::mutex _mutex;  // guards the connection and its statements
    MemoryPreferenceStore _cache;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
};

}  // namespace tether
