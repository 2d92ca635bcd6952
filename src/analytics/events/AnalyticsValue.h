#pragma once
// Values of analytics dictionaries, and the dictionary itself: entries stay in insertion order,
// which is the order they are written in.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tether {

using AnalyticsValue =
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string>;

class AnalyticsDictionary {
  public:
    using Entry = std::pair<std::string, AnalyticsValue>;

    AnalyticsDictionary() = default;
    AnalyticsDictionary(std::initializer_list<Entry> entries);

    // Replaces the value of a key already present (keeping its place), else appends.
    void Set(std::string key, AnalyticsValue value);
    // Appends without looking for the key; for callers that know it is new.
    void Append(std::string key, AnalyticsValue value) {
        _entries.emplace_back(std::move(key), std::move(value));
    }
    const AnalyticsValue* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    std::size_t Size() const { return _entries.size(); }
    bool Empty() const { return _entries.empty(); }
    void Reserve(std::size_t count) { _entries.reserve(count); }

    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

  private:
    std::vector<Entry> _entries;
};

}  // namespace tether
