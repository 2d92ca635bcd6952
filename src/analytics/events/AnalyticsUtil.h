#pragma once
// Dictionaries to the JSON texts of events. Any thread.

#include <optional>
#include <string>

#include "analytics/events/AnalyticsValue.h"

namespace tether {

class AnalyticsUtil {
  public:
    // The values as a JSON object, followed by "data" and "cvars" members when those texts are
    // valid.
    static std::string ConvertDictionaryToJson(
        const AnalyticsDictionary& values,
        const std::optional<std::string>& dataJson = std::nullopt,
        const std::optional<std::string>& customVariables = std::nullopt);
    // {"c0_key":"a","c0_val":"1",...}: every value is sent as a string.
    static std::string ConvertDictionaryToCustomVarJson(const AnalyticsDictionary& customVariables);
    // Neither absent nor empty, starts with "{" and ends with "}".
    static bool ValidateJson(const std::optional<std::string>& text);
};

}  // namespace tether
