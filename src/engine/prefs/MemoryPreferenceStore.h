#pragma once
// A preference store that lives in memory only: for tests, and the cache of the SQLite store.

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

    void Set(std::string_view key, Value value);
    void Clear();
    Values Snapshot() const;
    void Replace(Values values);

  private:
    template <class T>
    T Read(std::string_view key, T fallback) const;

    mutable std::mutex _mutex;
    Values _values;
};

}  // namespace tether
