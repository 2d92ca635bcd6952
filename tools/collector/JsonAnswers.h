#pragma once
// What the collector's routes share about JSON over HTTP: their answers, the body of every error
// answer, and which requests carry JSON. Pure functions, any thread.

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "collector/HttpServer.h"

namespace tether {

inline HttpAnswer JsonAnswer(int status, std::string body) {
    return {status, "application/json", std::move(body), {}};
}

inline std::string ErrorBody(const std::string& message) {
    return nlohmann::json{{"error", message}}.dump();
}

// The media type itself must be application/json (in any case, as media types are compared);
// parameters such as "; charset=utf-8" may follow it.
inline bool IsJsonContentType(const std::string& contentType) {
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/json";
}

}  // namespace tether
