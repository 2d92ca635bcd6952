#include "Summary.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tether {

void Summary::Put(const std::string& key, std::string json, std::string shown) {
    for (auto& entry : _entries) {
        if (entry.key == key) {
            entry.json = std::move(json);
            entry.shown = std::move(shown);
            return;
        }
    }
    _entries.push_back({key, std::move(json), std::move(shown)});
}

void Summary::Set(const std::string& key, std::int64_t value) {
    Put(key, std::to_string(value), std::to_string(value));
}

void Summary::Set(const std::string& key, double value) {
    std::string json = nlohmann::json(value).dump();
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.3f", value);
    Put(key, json, shown);
}

void Summary::Set(const std::string& key, bool value) {
    Put(key, value ? "true" : "false", value ? "yes" : "no");
}

void Summary::Set(const std::string& key, const std::string& value) {
    Put(key, nlohmann::json(value).dump(), value);
}

void Summary::SetJson(const std::string& key, const std::string& json, const std::string& shown) {
    Put(key, json, shown);
}

std::string Summary::ToText() const {
    std::size_t width = 0;
    for (const auto& entry : _entries) width = std::max(width, entry.key.size());
    std::string text;
    for (const auto& entry : _entries) {
        text +=
            entry.key + ":" + std::string(width - entry.key.size() + 1, ' ') + entry.shown + "\n";
    }
    return text;
}

std::string Summary::ToJson() const {
    std::string text = "{\n";
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        text += "  " + nlohmann::json(_entries[i].key).dump() + ": " + _entries[i].json;
        text += i + 1 < _entries.size() ? ",\n" : "\n";
    }
    return text + "}\n";
}

}  // namespace tether
