#include "analytics/pipeline/QuorvaneAnalyticsManager.h"

#include <memory>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics/storage/AnalyticsSessionHelper.h"

namespace tether {

namespace {

struct ManagerState {
    bool isInitialized = false;
    std::vector<QueuedEvent> queuedEvents;
    SessionParameters analyticsParameters;
};

std::unique_ptr<ManagerState> s_state;

ManagerState& State() {
    if (!s_state) {
        s_state = std::make_unique<ManagerState>();
        AnalyticsContext::Current().AtEnd([] { s_state.reset(); });
    }
    return *s_state;
}

std::optional<std::string> DataJson(const std::optional<AnalyticsDictionary>& data) {
    if (!data) return std::nullopt;
    return AnalyticsUtil::ConvertDictionaryToJson(*data);
}

std::optional<std::string> CustomVariablesJson(
    const std::optional<AnalyticsDictionary>& customVariables) {
    if (!customVariables) return std::nullopt;
    return AnalyticsUtil::ConvertDictionaryToCustomVarJson(*customVariables);
}

}  // namespace

void QuorvaneAnalyticsManager::AddSessionParameters(const SessionParameters& parameters) {
    for (const auto& [key, value] : parameters) AddSessionParameter(key, value);
}

void QuorvaneAnalyticsManager::AddSessionParameter(AnalyticParameters key,
                                                   std::optional<std::string> value) {
    State().analyticsParameters.emplace(key, std::move(value));
}

void QuorvaneAnalyticsManager::Init(const AnalyticsConfig& config) {
    ManagerState& state = State();
    if (state.isInitialized) return;
    state.isInitialized = true;
    Tracker::Instance().Init(config);
    std::vector<QueuedEvent> queued;
    queued.swap(state.queuedEvents);
    for (const QueuedEvent& event : queued) {
        InternalTrackEvent(event.EventName, event.EventDataJson, event.EventType,
                           event.EventCustomVariablesJson);
    }
}

bool QuorvaneAnalyticsManager::IsInitialized() {
    return State().isInitialized;
}

void QuorvaneAnalyticsManager::TrackEvent(
    EventName name, const std::optional<AnalyticsDictionary>& data,
    const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    InternalTrackEvent(std::string(EventNameText(name)), DataJson(data), eventType,
                       CustomVariablesJson(customVariables));
}

void QuorvaneAnalyticsManager::TrackEvent(
    const std::string& name, const std::optional<AnalyticsDictionary>& data,
    const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    InternalTrackEvent(name, DataJson(data), eventType, CustomVariablesJson(customVariables));
}

void QuorvaneAnalyticsManager::TrackEvent(
    EventName name, const JsonText& data, const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    InternalTrackEvent(std::string(EventNameText(name)), data.text, eventType,
                       CustomVariablesJson(customVariables));
}

void QuorvaneAnalyticsManager::TrackCustomEvent(
    const std::string& name, const std::optional<AnalyticsDictionary>& customVariables,
    const std::optional<std::string>& eventType) {
    InternalTrackEvent(name, std::nullopt, eventType, CustomVariablesJson(customVariables));
}

void QuorvaneAnalyticsManager::InternalTrackEvent(
    const std::string& name, const std::optional<std::string>& dataJson,
    const std::optional<std::string>& eventType,
    const std::optional<std::string>& customVariablesJson) {
    ManagerState& state = State();
    const AnalyticsLogger& logger = AnalyticsContext::Current().Logger();
    // 1.
    if (!state.isInitialized) {
        state.queuedEvents.push_back({name, dataJson, eventType, customVariablesJson});
        logger.Write(LOG_TAG,
                     "Add event " + name + " to the queue (" + dataJson.value_or("") + ")");
        return;
    }
    // 2.
    AnalyticsSessionHelper& session = AnalyticsSessionHelper::DefaultHelper();
    session.OnNewEvent();
    // 3.
    logger.Write(LOG_TAG, "Create event " + name + " (" + dataJson.value_or("") + ")");
    // 4. Nobody waits for the append.
    Event::Create(name, state.analyticsParameters, dataJson, customVariablesJson, eventType,
                  session.SessionId(), session.SessionLength(), session.SessionCount(),
                  [](Event event) {
                      if (AnalyticsContext::Exists())
                          Tracker::Instance().TrackEvent(std::move(event));
                  });
}

const SessionParameters& QuorvaneAnalyticsManager::AnalyticsParameters() {
    return State().analyticsParameters;
}

const std::vector<QueuedEvent>& QuorvaneAnalyticsManager::QueuedEvents() {
    return State().queuedEvents;
}

}  // namespace tether
