#include "analytics/pipeline/QuorvaneAnalyticsManager.h"

#include <memory>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/pipeline/AnalyticsPipeline.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/pipeline/detail/EventRecord.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics/storage/AnalyticsUserIdHelper.h"

namespace tether {

struct QuorvaneAnalyticsManager::State {
    bool isInitialized = false;
    std::vector<QueuedEvent> queuedEvents;
    SessionParameters analyticsParameters;
    // Until the advertising id is known, requests wait here in their compact form, in order.
    bool advertisingIdKnown = false;
    std::string advertisingId;
    bool limitAdTracking = false;
    std::vector<std::string> awaitingAdvertisingId;
    std::string record;  // scratch
};

namespace {

using ManagerState = QuorvaneAnalyticsManager::State;

ManagerState& TheState() {
    return AnalyticsPipeline::Current().ManagerState();
}

std::string OptionalParameter(const SessionParameters& parameters, AnalyticParameters key) {
    auto it = parameters.find(key);
    return it != parameters.end() && it->second ? *it->second : std::string();
}

// The fields every event shares, from what is known now.
EventFixedFields FixedFields(const ManagerState& state) {
    AnalyticsContext& context = AnalyticsContext::Current();
    IAppServices& app = context.App();
    EventFixedFields fields;
    if (auto it = state.analyticsParameters.find(AnalyticParameters::DrelbeckVersion);
        it != state.analyticsParameters.end()) {
        fields.dbVersion = it->second;
    }
    fields.userId = AnalyticsUserIdHelper::GetUserId();
    fields.bundleId = app.PackageIdentifier();
    fields.appVersion = app.Version();
    fields.locale = app.DefaultLocaleCountry();
    fields.device = app.DeviceModel();
    fields.osVersion = app.OperatingSystem();
    fields.segmentUuid =
        OptionalParameter(state.analyticsParameters, AnalyticParameters::SegmentationUuid);
    fields.abTestUuid =
        OptionalParameter(state.analyticsParameters, AnalyticParameters::AbTestUuid);
    fields.cohortUuid =
        OptionalParameter(state.analyticsParameters, AnalyticParameters::AbTestCohortUuid);
    fields.versionUuid =
        OptionalParameter(state.analyticsParameters, AnalyticParameters::AbTestVersionUuid);
    fields.advertisingId = state.advertisingId;
    fields.limitAdTracking = state.limitAdTracking;
    return fields;
}

void OnAdvertisingId(const std::string& advertisingId, bool limitAdTracking) {
    // A late answer after the run ended finds no pipeline.
    AnalyticsPipeline* pipeline = AnalyticsPipeline::Find();
    if (!pipeline) return;
    ManagerState& state = pipeline->ManagerState();
    state.advertisingIdKnown = true;
    state.advertisingId = advertisingId;
    state.limitAdTracking = limitAdTracking;
    Tracker& tracker = Tracker::Instance();
    tracker.SetFixedFields(FixedFields(state));
    std::vector<std::string> waiting;
    waiting.swap(state.awaitingAdvertisingId);
    for (const std::string& record : waiting) tracker.TrackRecord(record);
}

std::optional<std::string_view> View(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace

void QuorvaneAnalyticsManager::StateDeleter::operator()(State* state) const {
    delete state;
}

std::unique_ptr<QuorvaneAnalyticsManager::State, QuorvaneAnalyticsManager::StateDeleter>
QuorvaneAnalyticsManager::MakeState() {
    return std::unique_ptr<State, StateDeleter>(new State());
}

void QuorvaneAnalyticsManager::AddSessionParameters(const SessionParameters& parameters) {
    for (const auto& [key, value] : parameters) AddSessionParameter(key, value);
}

void QuorvaneAnalyticsManager::AddSessionParameter(AnalyticParameters key,
                                                   std::optional<std::string> value) {
    ManagerState& state = TheState();
    bool added = state.analyticsParameters.emplace(key, std::move(value)).second;
    // Events requested from now on carry the new parameter.
    if (added && state.isInitialized && state.advertisingIdKnown)
        Tracker::Instance().SetFixedFields(FixedFields(state));
}

void QuorvaneAnalyticsManager::Init(const AnalyticsConfig& config) {
    ManagerState& state = TheState();
    if (state.isInitialized) return;
    state.isInitialized = true;
    Tracker::Instance().Init(config);
    // Answers at once when this run knows the advertising id already, else later on the main
    // loop; requests made meanwhile wait in order.
    AnalyticsSessionHelper::DefaultHelper().GetAdvertisingId(OnAdvertisingId);
    std::vector<QueuedEvent> queued;
    queued.swap(state.queuedEvents);
    for (const QueuedEvent& event : queued) {
        Request request;
        request.name = event.EventName;
        request.type = View(event.EventType);
        request.dataJson = View(event.EventDataJson);
        request.customVariablesJson = View(event.EventCustomVariablesJson);
        InternalTrackEvent(request);
    }
}

bool QuorvaneAnalyticsManager::IsInitialized() {
    return TheState().isInitialized;
}

void QuorvaneAnalyticsManager::TrackEvent(
    EventName name, const std::optional<AnalyticsDictionary>& data,
    const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    Request request;
    request.name = EventNameText(name);
    request.type = View(eventType);
    request.data = data ? &*data : nullptr;
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void QuorvaneAnalyticsManager::TrackEvent(
    const std::string& name, const std::optional<AnalyticsDictionary>& data,
    const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    Request request;
    request.name = name;
    request.type = View(eventType);
    request.data = data ? &*data : nullptr;
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void QuorvaneAnalyticsManager::TrackEvent(
    EventName name, const JsonText& data, const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    Request request;
    request.name = EventNameText(name);
    request.type = View(eventType);
    request.dataJson = data.text;
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void QuorvaneAnalyticsManager::TrackCustomEvent(
    const std::string& name, const std::optional<AnalyticsDictionary>& customVariables,
    const std::optional<std::string>& eventType) {
    Request request;
    request.name = name;
    request.type = View(eventType);
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void QuorvaneAnalyticsManager::InternalTrackEvent(Request& request) {
    ManagerState& state = TheState();
    AnalyticsContext& context = AnalyticsContext::Current();
    // Before the pipeline starts, requests wait in memory, in order.
    if (!state.isInitialized) {
        QueuedEvent queued;
        queued.EventName = std::string(request.name);
        queued.EventDataJson = request.data ? AnalyticsUtil::ConvertDictionaryToJson(*request.data)
                               : request.dataJson ? std::optional<std::string>(*request.dataJson)
                                                  : std::nullopt;
        if (request.type) queued.EventType = std::string(*request.type);
        queued.EventCustomVariablesJson =
            request.customVariables
                ? AnalyticsUtil::ConvertDictionaryToCustomVarJson(*request.customVariables)
            : request.customVariablesJson ? std::optional<std::string>(*request.customVariablesJson)
                                          : std::nullopt;
        context.Logger().Write(LOG_TAG, "Add event " + queued.EventName + " to the queue (" +
                                            queued.EventDataJson.value_or("") + ")");
        state.queuedEvents.push_back(std::move(queued));
        return;
    }
    // The session is renewed at the moment of the request.
    AnalyticsSessionHelper& session = AnalyticsSessionHelper::DefaultHelper();
    session.OnNewEvent();
    // The values of this moment; the render worker writes "Create event ...", builds
    // the event and its line, in the order of the requests.
    std::string sessionId = session.SessionId();
    request.moment = {context.Clock().Now(), context.App().Reachability(), sessionId,
                      session.SessionLength(), session.SessionCount()};
    if (state.advertisingIdKnown) {
        Tracker::Instance().TrackRequest(request);
        return;
    }
    state.record.clear();
    detail::AppendRequestRecord(state.record, request);
    state.awaitingAdvertisingId.push_back(state.record);
}

const SessionParameters& QuorvaneAnalyticsManager::AnalyticsParameters() {
    return TheState().analyticsParameters;
}

const std::vector<QueuedEvent>& QuorvaneAnalyticsManager::QueuedEvents() {
    return TheState().queuedEvents;
}

}  // namespace tether
