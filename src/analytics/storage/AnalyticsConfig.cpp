/*
 * Splits the joined event names at each bar and keeps empty pieces: "a||b" gives "a", "" and "b",
 * and "a|" gives "a" and "".
 */
#include "analytics/storage/AnalyticsConfig.h"

namespace tether {

std::vector<std::string> AnalyticsConfig::EnabledEvents() const {
    std::vector<std::string> names;
    if (enabledEvents.empty()) return names;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = enabledEvents.find('|', start);
        names.push_back(enabledEvents.substr(
            start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return names;
        start = bar + 1;
    }
}

}  // namespace tether
