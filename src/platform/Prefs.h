#pragma once
// The device's persistent key-value store. Reading an absent key (or a key holding another type)
// gives 0, 0.0 or "". A write is seen by every read that follows it at once, and reaches the disk
// soon after: calls never wait for the disk. Implementations are thread-safe, though the game
// uses the store from the main thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace tether {

class IPreferenceStore {
  public:
    virtual ~IPreferenceStore() = default;
    virtual std::int32_t GetInt(std::string_view key) const = 0;
    virtual float GetFloat(std::string_view key) const = 0;
    virtual std::string GetString(std::string_view key) const = 0;
    virtual void SetInt(std::string_view key, std::int32_t value) = 0;
    virtual void SetFloat(std::string_view key, float value) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual bool HasKey(std::string_view key) const = 0;
    virtual void DeleteKey(std::string_view key) = 0;

    // Changes after every write, so that a reader that finds it as it was may keep what it read
    // before, instead of reading a value again for every event. Any thread.
    virtual std::uint64_t Revision() const = 0;

    // GetString into a buffer the caller keeps, so that a text read on every event costs no
    // allocation; whether the key exists.
    virtual bool CopyString(std::string_view key, std::string& into) const {
        into = GetString(key);
        return !into.empty() || HasKey(key);
    }
};

}  // namespace tether
