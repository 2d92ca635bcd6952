#include "analytics/pipeline/Tracker.h"

#include <algorithm>

#include "analytics/events/EventName.h"
#include "analytics/pipeline/AnalyticsPipeline.h"
#include "platform/Uuid.h"

namespace tether {

namespace {

std::string Folder(const TrackerServices& services) {
    return services.dataFolder + "/" + Tracker::FOLDER_NAME + "/";
}

}  // namespace

Tracker& Tracker::Instance() {
    return AnalyticsPipeline::Current().GetTracker();
}

Tracker::Tracker(const TrackerServices& services)
    : _services(services),
      _writer(Folder(services), *services.clock, *services.mainLoop, *services.logger,
              *services.engineLog,
              [this](std::string_view record, std::string& line) {
                  return RenderRecord(record, line);
              }),
      _api(services.http, *services.mainLoop, *services.logger, services.gatewayUrlTemplate),
      _sendLoop(_writer, _queue, _api, *services.clock, *services.mainLoop, *services.logger) {}

Tracker::~Tracker() = default;

void Tracker::Init(const AnalyticsConfig& config) {
    if (_started) return;
    _started = true;
    // Set before the writer starts; the worker only reads it afterwards.
    _enabledEvents = config.EnabledEvents();
    int waitInterval = config.GetSenderWaitIntervalSeconds();
    _writer.SetMaxLineBytes(config.maxLineBytes);
    _writer.Start(config.GetMaxNumberOfEventsPerFile(),
                  [this, waitInterval] { _sendLoop.Start(waitInterval); });
}

AppendTicket Tracker::TrackEvent(Event event) {
    if (!_enabledEvents.empty() && std::find(_enabledEvents.begin(), _enabledEvents.end(),
                                             event.GetName()) == _enabledEvents.end()) {
        return {};
    }
    _services.logger->Write(LOG_TAG, "Track event: " + event.ToString());
    // On the worker.
    const AnalyticsValue* id = event.Values().Find("id");
    const std::string* idText = id ? std::get_if<std::string>(id) : nullptr;
    _record.clear();
    detail::AppendReadyEventRecord(_record, event.GetName(), idText ? *idText : std::string(),
                                   event.ToJson());
    return Push();
}

AppendTicket Tracker::TrackRequest(const detail::EventRequestValues& request) {
    _record.clear();
    detail::AppendRequestRecord(_record, request);
    return Push();
}

AppendTicket Tracker::TrackRecord(std::string_view record) {
    return AppendTicket(&_writer, _writer.Push(record));
}

AppendTicket Tracker::Push() {
    return AppendTicket(&_writer, _writer.Push(_record));
}

bool Tracker::RenderRecord(std::string_view record, std::string& lines) {
    const AnalyticsLogger& logger = *_services.logger;
    const std::size_t start = lines.size();
    switch (detail::ReadKind(record)) {
        case detail::RecordKind::FixedFields:
            _line = EventLine(detail::ReadFixedFieldsRecord(record));
            return false;
        case detail::RecordKind::ReadyEvent: {
            detail::ReadyEventRecord ready = detail::ReadReadyEventRecord(record);
            lines += ready.json;
            std::string& message = _logScratch;
            message.assign("Track event: ").append(ready.json);
            logger.Write(LOG_TAG, message);
            return true;
        }
        case detail::RecordKind::Request:
            break;
    }
    detail::RequestRecord request =
        detail::ReadRequestRecord(record, _dataScratch, _customVariablesScratch);
    std::string_view name = request.name;
    std::string& message = _logScratch;
    if (!_enabledEvents.empty() &&
        std::find(_enabledEvents.begin(), _enabledEvents.end(), name) == _enabledEvents.end()) {
        return false;
    }
    std::string id = NewUuid();
    message.assign("Track event: Event ").append(name).append(" (").append(id).append(")");
    logger.Write(LOG_TAG, message);
    _line.Render(lines, detail::LineValues(request, id));
    message.assign("Track event: ").append(std::string_view(lines).substr(start));
    logger.Write(LOG_TAG, message);
    return true;
}

}  // namespace tether
