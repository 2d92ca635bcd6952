#include "analytics/events/AnalyticsValue.h"

namespace tether {

AnalyticsDictionary::AnalyticsDictionary(std::initializer_list<Entry> entries) {
    _entries.reserve(entries.size());
    for (const auto& [key, value] : entries) Set(key, value);
}

void AnalyticsDictionary::Set(std::string key, AnalyticsValue value) {
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    Append(std::move(key), std::move(value));
}

const AnalyticsValue* AnalyticsDictionary::Find(std::string_view key) const {
    for (const auto& entry : _entries) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

}  // namespace tether
