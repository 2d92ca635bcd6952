#pragma once
// The one way the engine parts and the tools parse outside JSON. The library's non-throwing mode
// still throws for numbers out of range ("1e309"), so only a caught parse is safe.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tether {

// The parser's message, "parse error at line 1, column 28: syntax error ...", without the
// library's own "[json.exception.parse_error.101] " in front, which means nothing to the file's
// author.
inline std::string JsonErrorMessage(const nlohmann::json::exception& e) {
    std::string_view message = e.what();
    if (message.rfind("[json.exception.", 0) == 0) {
        if (auto end = message.find("] "); end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
    }
    return std::string(message);
}

// Fills out and returns true, or returns false with the parser's message in error (if given).
inline bool ParseJson(std::string_view text, nlohmann::json& out, std::string* error = nullptr) {
    try {
        out = nlohmann::json::parse(text);
        return true;
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = JsonErrorMessage(e);
        return false;
    }
}

}  // namespace tether
