#pragma once
// The summary of a run: ordered entries, printed for people as "label: value unit" lines with
// numbers rounded, and written as JSON with camelCase keys (as the collector's /stats has them)
// and numbers exact. A number's unit is in its label's text and in its key's name.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tether {

class Summary {
  public:
    void Set(const std::string& label, const std::string& key, std::int64_t value,
             const std::string& unit = {});
    // Shown with the given number of decimals, written exactly.
    void Set(const std::string& label, const std::string& key, double value,
             const std::string& unit, int decimals);
    void Set(const std::string& label, const std::string& key, bool value);
    void Set(const std::string& label, const std::string& key, const std::string& value);
    void Set(const std::string& label, const std::string& key, const char* value) {
        Set(label, key, std::string(value));
    }
    // A value that is already JSON (an object or a list), and how the text shows it.
    void SetJson(const std::string& label, const std::string& key, const std::string& json,
                 const std::string& shown);

    std::string ToText() const;
    std::string ToJson() const;

    // "12.35", rounded as the text shows numbers.
    static std::string Rounded(double value, int decimals);

  private:
    struct Entry {
        std::string label;
        std::string key;
        std::string json;
        std::string shown;
    };
    void Put(const std::string& label, const std::string& key, std::string json, std::string shown);
    std::vector<Entry> _entries;
};

}  // namespace tether
