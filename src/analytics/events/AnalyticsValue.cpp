#include "analytics/events/AnalyticsValue.h"

#include <algorithm>

namespace tether {

AnalyticsDictionary::AnalyticsDictionary(std::initializer_list<Entry> entries) {
    // Each entry copied once, straight from the list: a game builds one or two of these per
    // event, on its own thread.
    _entries.reserve(entries.size());
    for (const Entry& entry : entries) {
        auto same = std::find_if(_entries.begin(), _entries.end(),
                                 [&](const Entry& e) { return e.first == entry.first; });
        if (same != _entries.end()) {
            same->second = entry.second;
        } else {
            _entries.push_back(entry);
        }
    }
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
