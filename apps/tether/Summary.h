#pragma once
// The summary of a run: ordered entries, printed as "key: value" lines and written as JSON.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tether {

class Summary {
  public:
    void Set(const std::string& key, std::int64_t value);
    void Set(const std::string& key, double value);
    void Set(const std::string& key, bool value);
    void Set(const std::string& key, const std::string& value);
    void Set(const std::string& key, const char* value) { Set(key, std::string(value)); }
    // A value that is already JSON (an object or a list).
    void SetJson(const std::string& key, const std::string& json, const std::string& shown);

    std::string ToText() const;
    std::string ToJson() const;

  private:
    struct Entry {
        std::string key;
        std::string json;
        std::string shown;
    };
    void Put(const std::string& key, std::string json, std::string shown);
    std::vector<Entry> _entries;
};

}  // namespace tether
