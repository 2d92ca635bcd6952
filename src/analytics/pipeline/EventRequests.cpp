#include "analytics/pipeline/EventRequests.h"

#include <memory>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/pipeline/AnalyticsPipeline.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/pipeline/detail/EventRecord.h"
#include "analytics/storage/AnalyticsSessionHelper.h"

namespace tether {

namespace {

// Stores value in field when it differs; true when it did.
bool Update(std::string& field, const std::string& value) {
    if (field == value) return false;
    field = value;
    return true;
}

bool Update(std::string& field, const std::string* parameter) {
    if (parameter ? field == *parameter : field.empty()) return false;
    field = parameter ? *parameter : std::string();
    return true;
}

// A field that keeps a missing parameter as none, not as "".
bool Update(std::optional<std::string>& field, const std::string* parameter) {
    if (parameter ? field == *parameter : !field) return false;
    field = parameter ? std::optional<std::string>(*parameter) : std::nullopt;
    return true;
}

const std::string* Parameter(const SessionParameters& parameters, AnalyticParameters key) {
    auto it = parameters.find(key);
    return it != parameters.end() && it->second ? &*it->second : nullptr;
}

std::optional<std::string_view> View(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace

EventRequests::EventRequests(AnalyticsContext& context, AnalyticsPipeline& pipeline)
    : _context(context), _pipeline(pipeline) {}

EventRequests::~EventRequests() {
    *_alive = false;
}

// To the writer, or, until the advertising id is known, to the records that wait for it.
void EventRequests::Emit(const std::string& record) {
    if (_advertisingIdKnown) {
        _pipeline.GetTracker().TrackRecord(record);
    } else {
        _awaitingAdvertisingId.push_back(record);
    }
}

// Reads the fields every event shares as they are now; hands them on when one changed since the
// last event.
void EventRequests::RefreshFixedFields() {
    IAppServices& app = _context.App();
    EventFixedFields& fields = _fixedFields;
    const SessionParameters& parameters = _analyticsParameters;
    bool changed = !_fixedFieldsSent;
    // The parameters are this object's own: looked up again only after one was added.
    if (_parametersAdded) {
        _parametersAdded = false;
        changed |=
            Update(fields.dbVersion, Parameter(parameters, AnalyticParameters::DrelbeckVersion));
        changed |=
            Update(fields.segmentUuid, Parameter(parameters, AnalyticParameters::SegmentationUuid));
        changed |= Update(fields.abTestUuid, Parameter(parameters, AnalyticParameters::AbTestUuid));
        changed |=
            Update(fields.cohortUuid, Parameter(parameters, AnalyticParameters::AbTestCohortUuid));
        changed |= Update(fields.versionUuid,
                          Parameter(parameters, AnalyticParameters::AbTestVersionUuid));
    }
    // The id is read again only once the preference store changed (it is read before the copy,
    // so a change during the copy shows in the next event).
    UserIdStore& userIds = _context.UserIds();
    if (std::uint64_t revision = userIds.Revision(); !_userIdRead || revision != _userIdRevision) {
        _userIdRead = true;
        _userIdRevision = revision;
        userIds.CopyUserId(_userId);
        changed |= Update(fields.userId, _userId);
    }
    changed |= Update(fields.bundleId, app.PackageIdentifier());
    changed |= Update(fields.appVersion, app.Version());
    changed |= Update(fields.locale, app.DefaultLocaleCountry());
    changed |= Update(fields.device, app.DeviceModel());
    changed |= Update(fields.osVersion, app.OperatingSystem());
    if (!changed) return;
    _fixedFieldsSent = true;
    _record.clear();
    detail::AppendFixedFieldsRecord(_record, fields);
    Emit(_record);
}

void EventRequests::OnAdvertisingId(const std::string& advertisingId, bool limitAdTracking) {
    _advertisingIdKnown = true;
    _fixedFields.advertisingId = advertisingId;
    _fixedFields.limitAdTracking = limitAdTracking;
    // The waiting events keep the shared fields of their moment, now with the advertising id.
    Tracker& tracker = _pipeline.GetTracker();
    std::vector<std::string> waiting;
    waiting.swap(_awaitingAdvertisingId);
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

void EventRequests::AddSessionParameters(const SessionParameters& parameters) {
    for (const auto& [key, value] : parameters) AddSessionParameter(key, value);
}

void EventRequests::AddSessionParameter(AnalyticParameters key, std::optional<std::string> value) {
    // Events requested from now on carry the new parameter.
    if (_analyticsParameters.emplace(key, std::move(value)).second) _parametersAdded = true;
}

void EventRequests::Init(const AnalyticsConfig& config) {
    if (_isInitialized) return;
    _isInitialized = true;
    _pipeline.GetTracker().Init(config);
    std::vector<QueuedEvent> queued;
    queued.swap(_queuedEvents);
    for (const QueuedEvent& event : queued) {
        Request request;
        request.name = event.EventName;
        request.type = View(event.EventType);
        request.dataJson = View(event.EventDataJson);
        request.customVariablesJson = View(event.EventCustomVariablesJson);
        InternalTrackEvent(request);
    }
}

void EventRequests::TrackEvent(EventName name, const std::optional<AnalyticsDictionary>& data,
                               const std::optional<std::string>& eventType,
                               const std::optional<AnalyticsDictionary>& customVariables) {
    Request request;
    request.name = EventNameText(name);
    request.type = View(eventType);
    request.data = data ? &*data : nullptr;
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void EventRequests::TrackEvent(const std::string& name,
                               const std::optional<AnalyticsDictionary>& data,
                               const std::optional<std::string>& eventType,
                               const std::optional<AnalyticsDictionary>& customVariables) {
    Request request;
    request.name = name;
    request.type = View(eventType);
    request.data = data ? &*data : nullptr;
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void EventRequests::TrackEvent(EventName name, const JsonText& data,
                               const std::optional<std::string>& eventType,
                               const std::optional<AnalyticsDictionary>& customVariables) {
    Request request;
    request.name = EventNameText(name);
    request.type = View(eventType);
    request.dataJson = data.text;
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void EventRequests::TrackCustomEvent(const std::string& name,
                                     const std::optional<AnalyticsDictionary>& customVariables,
                                     const std::optional<std::string>& eventType) {
    Request request;
    request.name = name;
    request.type = View(eventType);
    request.customVariables = customVariables ? &*customVariables : nullptr;
    InternalTrackEvent(request);
}

void EventRequests::InternalTrackEvent(Request& request) {
    AnalyticsContext& context = _context;
    // Before the pipeline starts, requests wait in memory, in order.
    if (!_isInitialized) {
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
        context.Logger().Write(QuorvaneAnalyticsManager::LOG_TAG,
                               "Add event " + queued.EventName + " to the queue (" +
                                   queued.EventDataJson.value_or("") + ")");
        _queuedEvents.push_back(std::move(queued));
        return;
    }
    // The session is renewed at the moment of the request; the first request makes the helper.
    AnalyticsSessionHelper& session = context.SessionHelper();
    session.OnNewEvent();
    const AnalyticsLogger& logger = context.Logger();
    if (logger.Keeps()) {
        std::string& message = _scratch;
        message.assign("Create event ").append(request.name).append(" (");
        if (request.data) {
            // The record carries the text written here, so the render worker does not write the
            // same object again.
            _dataJson = AnalyticsUtil::ConvertDictionaryToJson(*request.data);
            request.dataJson = _dataJson;
            request.data = nullptr;
        }
        if (request.dataJson) message += *request.dataJson;
        message += ")";
        logger.Write(QuorvaneAnalyticsManager::LOG_TAG, message);
    }
    // The event asks for the advertising id: at once when this run knows it already, else later
    // on the main loop; requests made meanwhile wait in order.
    if (!_advertisingIdAsked) {
        _advertisingIdAsked = true;
        std::weak_ptr<bool> alive = _alive;
        session.GetAdvertisingId([this, alive](const std::string& id, bool limitAdTracking) {
            // A late answer after the run ended finds no requests to hand the records to.
            if (auto live = alive.lock(); live && *live) OnAdvertisingId(id, limitAdTracking);
        });
    }
    // The values of this moment; the render worker builds the event and its line, in the order
    // of the requests.
    session.CopySessionId(_sessionId);
    request.moment = {context.Clock().Now(), context.App().Reachability(), _sessionId,
                      session.SessionLength(), session.SessionCount()};
    RefreshFixedFields();
    _record.clear();
    detail::AppendRequestRecord(_record, request);
    Emit(_record);
}

}  // namespace tether
