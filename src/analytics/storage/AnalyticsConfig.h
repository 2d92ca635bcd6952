#pragma once
// Settings handed to the event pipeline when it starts. Kept beside the session helper because
// the session-renewal interval, shared by every instance, is read there.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace tether {

struct AnalyticsConfig {
    int waitIntervalSeconds = 5;
    int maxNumberOfEventsPerFile = 50;
    std::string enabledEvents;  // event names joined by "|"; empty: every event
    // Longest event line that is uploaded (bytes); a longer one is quarantined.
    std::size_t maxLineBytes = 1024 * 1024;
    // Shared by all instances; read by the session helper when it starts.
    static inline std::atomic<int> sessionIdRenewalIntervalInSeconds{300};

    int GetSenderWaitIntervalSeconds() const { return waitIntervalSeconds; }
    int GetMaxNumberOfEventsPerFile() const { return maxNumberOfEventsPerFile; }
    std::vector<std::string> EnabledEvents() const;
    static int SessionIdRenewalIntervalInSeconds() {
        return sessionIdRenewalIntervalInSeconds.load();
    }
};

}  // namespace tether
