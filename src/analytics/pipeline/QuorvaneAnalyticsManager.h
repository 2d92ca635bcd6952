#pragma once
// The event pipeline's static entry points: each forwards to the current analytics runtime's
// EventRequests (see EventRequests.h; the forwards are in front/Forwards.cpp). Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/events/AnalyticParameters.h"
#include "analytics/events/AnalyticsValue.h"
#include "analytics/events/EventName.h"
#include "analytics/storage/AnalyticsConfig.h"

namespace tether {

// A ready JSON object text given as an event's data.
struct JsonText {
    std::string text;
};

struct QueuedEvent {
    std::string EventName;
    std::optional<std::string> EventDataJson;
    std::optional<std::string> EventType;
    std::optional<std::string> EventCustomVariablesJson;
};

class QuorvaneAnalyticsManager {
  public:
    static constexpr const char* LOG_TAG = "AnalyticsManager";

    // A key already present keeps its first value.
    static void AddSessionParameters(const SessionParameters& parameters);
    static void AddSessionParameter(AnalyticParameters key, std::optional<std::string> value);
    // Starts the pipeline once; later calls do nothing.
    static void Init(const AnalyticsConfig& config);
    static bool IsInitialized();

    static void TrackEvent(
        EventName name, const std::optional<AnalyticsDictionary>& data = std::nullopt,
        const std::optional<std::string>& eventType = std::nullopt,
        const std::optional<AnalyticsDictionary>& customVariables = std::nullopt);
    static void TrackEvent(
        const std::string& name, const std::optional<AnalyticsDictionary>& data = std::nullopt,
        const std::optional<std::string>& eventType = std::nullopt,
        const std::optional<AnalyticsDictionary>& customVariables = std::nullopt);
    static void TrackEvent(
        EventName name, const JsonText& data,
        const std::optional<std::string>& eventType = std::nullopt,
        const std::optional<AnalyticsDictionary>& customVariables = std::nullopt);
    static void TrackCustomEvent(
        const std::string& name,
        const std::optional<AnalyticsDictionary>& customVariables = std::nullopt,
        const std::optional<std::string>& eventType = std::nullopt);

    static const SessionParameters& AnalyticsParameters();
    static const std::vector<QueuedEvent>& QueuedEvents();
};

}  // namespace tether
