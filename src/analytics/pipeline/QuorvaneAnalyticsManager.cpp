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
    // The first event asks the session helper for the advertising id (which makes the helper,
    // as the first event must); until it is known, records wait here in their compact form, in
    // order.
    bool advertisingIdAsked = false;
    bool advertisingIdKnown = false;
    std::vector<std::string> awaitingAdvertisingId;
    // The shared fields of the last event; read again for every event, and handed on only when
    // one changed. The advertising fields are set once the id is known.
    EventFixedFields fixedFields;
    bool fixedFieldsSent = false;
    std::string scratch;
    std::string record;  // scratch
};

namespace {

using ManagerState = QuorvaneAnalyticsManager::State;

ManagerState& TheState() {
    return AnalyticsPipeline::Current().ManagerState();
}

// Stores value in field when it differs; true when it did.
bool Update(std::string& field, std::string&& value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

bool Update(std::string& field, const std::string* parameter) {
    if (parameter ? field == *parameter : field.empty()) return false;
    field = parameter ? *parameter : std::string();
    return true;
}

const std::string* Parameter(const SessionParameters& parameters, AnalyticParameters key) {
    auto it = parameters.find(key);
    return it != parameters.end() && it->second ? &*it->second : nullptr;
}

// To the writer, or, until the advertising id is known, to the records that wait for it.
void Emit(ManagerState& state, const std::string& record) {
    if (state.advertisingIdKnown) {
        Tracker::Instance().TrackRecord(record);
    } else {
        state.awaitingAdvertisingId.push_back(record);
    }
}

// Reads the fields every event shares as they are now; hands them on when one changed since the
// last event.
void RefreshFixedFields(ManagerState& state) {
    IAppServices& app = AnalyticsContext::Current().App();
    EventFixedFields& fields = state.fixedFields;
    const SessionParameters& parameters = state.analyticsParameters;
    bool changed = !state.fixedFieldsSent;
    if (const std::string* dbVersion = Parameter(parameters, AnalyticParameters::DrelbeckVersion)) {
        if (fields.dbVersion != *dbVersion) {
            fields.dbVersion = *dbVersion;
            changed = true;
        }
    } else if (fields.dbVersion) {
        fields.dbVersion.reset();
        changed = true;
    }
    changed |= Update(fields.userId, AnalyticsUserIdHelper::GetUserId());
    changed |= Update(fields.bundleId, app.PackageIdentifier());
    changed |= Update(fields.appVersion, app.Version());
    changed |= Update(fields.locale, app.DefaultLocaleCountry());
    changed |= Update(fields.device, app.DeviceModel());
    changed |= Update(fields.osVersion, app.OperatingSystem());
    changed |=
        Update(fields.segmentUuid, Parameter(parameters, AnalyticParameters::SegmentationUuid));
    changed |= Update(fields.abTestUuid, Parameter(parameters, AnalyticParameters::AbTestUuid));
    changed |=
        Update(fields.cohortUuid, Parameter(parameters, AnalyticParameters::AbTestCohortUuid));
    changed |=
        Update(fields.versionUuid, Parameter(parameters, AnalyticParameters::AbTestVersionUuid));
    if (!changed) return;
    state.fixedFieldsSent = true;
    state.record.clear();
    detail::AppendFixedFieldsRecord(state.record, fields);
    Emit(state, state.record);
}

void OnAdvertisingId(const std::string& advertisingId, bool limitAdTracking) {
    // A late answer after the run ended finds no pipeline.
    AnalyticsPipeline* pipeline = AnalyticsPipeline::Find();
    if (!pipeline) return;
    ManagerState& state = pipeline->ManagerState();
    state.advertisingIdKnown = true;
    state.fixedFields.advertisingId = advertisingId;
    state.fixedFields.limitAdTracking = limitAdTracking;
    // The waiting events keep the shared fields of their moment, now with the advertising id.
    Tracker& tracker = Tracker::Instance();
    std::vector<std::string> waiting;
    waiting.swap(state.awaitingAdvertisingId);
    for (std::string& record : waiting) {
        if (detail::ReadKind(record) == detail::RecordKind::FixedFields) {
            EventFixedFields fields = detail::ReadFixedFieldsRecord(record);
            fields.advertisingId = advertisingId;
            fields.limitAdTracking = limitAdTracking;
            record.clear();
            detail::AppendFixedFieldsRecord(record, fields);
        }
        tracker.TrackRecord(record);
    }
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
    // Events requested from now on carry the new parameter.
    state.analyticsParameters.emplace(key, std::move(value));
}

void QuorvaneAnalyticsManager::Init(const AnalyticsConfig& config) {
    ManagerState& state = TheState();
    if (state.isInitialized) return;
    state.isInitialized = true;
    Tracker::Instance().Init(config);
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
    // The session is renewed at the moment of the request; the first request makes the helper.
    AnalyticsSessionHelper& session = AnalyticsSessionHelper::DefaultHelper();
    session.OnNewEvent();
    const AnalyticsLogger& logger = context.Logger();
    if (logger.Keeps()) {
        std::string& message = state.scratch;
        message.assign("Create event ").append(request.name).append(" (");
        if (request.data) {
            message += AnalyticsUtil::ConvertDictionaryToJson(*request.data);
        } else if (request.dataJson) {
            message += *request.dataJson;
        }
        message += ")";
        logger.Write(LOG_TAG, message);
    }
    // The event asks for the advertising id: at once when this run knows it already, else later
    // on the main loop; requests made meanwhile wait in order.
    if (!state.advertisingIdAsked) {
        state.advertisingIdAsked = true;
        session.GetAdvertisingId(OnAdvertisingId);
    }
    // The values of this moment; the render worker builds the event and its line, in the order
    // of the requests.
    std::string sessionId = session.SessionId();
    request.moment = {context.Clock().Now(), context.App().Reachability(), sessionId,
                      session.SessionLength(), session.SessionCount()};
    RefreshFixedFields(state);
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
