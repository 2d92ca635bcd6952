#pragma once
// The event pipeline's front door: session parameters, the queue of events requested before the
// pipeline starts, and the capture of each request (the render worker builds the event from
// it). Static operations on the state that the AnalyticsPipeline owns; main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/events/AnalyticParameters.h"
#include "analytics/events/AnalyticsValue.h"
#include "analytics/events/EventName.h"
#include "analytics/storage/AnalyticsConfig.h"

namespace tether {

namespace detail {
struct EventRequestValues;
}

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
    // The manager's state, owned by the AnalyticsPipeline.
    struct State;
    struct StateDeleter {
        void operator()(State* state) const;
    };
    static std::unique_ptr<State, StateDeleter> MakeState();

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

  private:
    // The call's values: the data as a dictionary or as a ready JSON text (or neither), and the
    // same for the custom variables; InternalTrackEvent adds the moment of the request.
    using Request = detail::EventRequestValues;
    static void InternalTrackEvent(Request& request);
};

}  // namespace tether
