#pragma once
// The one way the engine parts and the tools parse outside JSON. The library's non-throwing mode
// still throws for numbers out of range ("1e309"), so only a caught parse is safe.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tether {

// Fills out and returns true, or returns false with the parser's message in error (if given).
inline bool ParseJson(std::string_view text, nlohmann::json& out, std::string* error = nullptr) {
    try {
        out = nlohmann::json::parse(text);
        return true;
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace tether
