/*
 * Each Set overload turns its value into two strings, one of JSON and one for people, and hands
 * both to Put, which keeps a single entry per key. ToText and ToJson only join these stored
 * strings, in the order in which the keys were first put.
 */
#include "Summary.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tether {

void Summary::Put(const std::string& label, const std::string& key, std::string json,
                  std::string shown) {
    // A key put again takes the new label and values but keeps its place, so the JSON object never
    // repeats a key.
    for (auto& entry : _entries) {
        if (entry.key == key) {
            entry.label = label;
            entry.json = std::move(json);
            entry.shown = std::move(shown);
            return;
        }
    }
    _entries.push_back({label, key, std::move(json), std::move(shown)});
}

std::string Summary::Rounded(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void Summary::Set(const std::string& label, const std::string& key, std::int64_t value,
                  const std::string& unit) {
    Put(label, key, std::to_string(value),
        std::to_string(value) + (unit.empty() ? "" : " " + unit));
}

void Summary::Set(const std::string& label, const std::string& key, double value,
                  const std::string& unit, int decimals) {
    // Only the text is rounded: 12.3456 with one decimal and unit "m" shows as "12.3 m" and is
    // written as 12.3456.
    Put(label, key, nlohmann::json(value).dump(),
        Rounded(value, decimals) + (unit.empty() ? "" : " " + unit));
}

void Summary::Set(const std::string& label, const std::string& key, bool value) {
    Put(label, key, value ? "true" : "false", value ? "yes" : "no");
}

void Summary::Set(const std::string& label, const std::string& key, const std::string& value) {
    // Dumping adds the quotes and escapes, without which a quote inside the value would break the
    // document.
    Put(label, key, nlohmann::json(value).dump(), value);
}

void Summary::SetJson(const std::string& label, const std::string& key, const std::string& json,
                      const std::string& shown) {
    // ToJson copies json unchecked, so it must be one complete JSON value.
    Put(label, key, json, shown);
}

std::string Summary::ToText() const {
    std::size_t width = 0;
    for (const auto& entry : _entries) width = std::max(width, entry.label.size());
    std::string text;
    for (const auto& entry : _entries) {
        // Pads after the colon so that values line up: with a widest label of 14, "hooks" gets 14
        // - 5 + 1 = 10 spaces.
        text += entry.label + ":" + std::string(width - entry.label.size() + 1, ' ') + entry.shown +
                "\n";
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
