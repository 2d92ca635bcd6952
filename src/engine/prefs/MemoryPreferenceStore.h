#pragma once
// A preference store that lives in memory only: for tests, and the cache of the SQLite store.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "platform/Prefs.h"

namespace tether {

class MemoryPreferenceStore : public IPreferenceStore {
  public:
    using Value = std::variant<std::int32_t, float, std::string>;
    using Values = std::map<std::string, Value, std::less<>>;

    std::int32_t GetInt(std::string_view key) const override;
    float GetFloat(std::string_view key) const override;
    std::string GetString(std::string_view key) const override;
    void SetInt(std::string_view key, std::int32_t value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;
    bool HasKey(std::string_view key) const override;
    bool CopyString(std::string_view key, std::string& into) const override;
    void DeleteKey(std::string_view key) override;
    std::uint64_t Revision() const override { return _revision.load(std::memory_order_acquire); }

    void Set(std::string_view key, Value value);
    void Clear();
    Values Snapshot() const;
    void Replace(Values values);

  private:
    template <class T>
    T Read(std::string_view key, T fallback) const;

    // Moved under the lock, after the change it counts, so that a reader that sees it moved and
    // then reads finds the change.
    void Changed() { _revision.fetch_add(1, std::memory_order_release); }

    mutable std::mutex _mutex;
    Values _values;
    std::atomic<std::uint64_t> _revision{0};
};

}  // namespace tether
