/*
 * Turns each record into at most one JSON line, according to its kind. A fixed-fields record
 * replaces the stored _line, and later requests are rendered from it, so records must come through
 * in the order they were pushed.
 */
#include "analytics/pipeline/RecordRenderer.h"

#include <algorithm>

#include "analytics/pipeline/detail/EventRecord.h"
#include "analytics/pipeline/detail/TrackerLogTag.h"
#include "platform/Uuid.h"

namespace tether {

// The logger is kept by address, so it must outlive the renderer.
RecordRenderer::RecordRenderer(const AnalyticsLogger& logger,
                               std::vector<std::string> enabledEvents)
    : _logger(&logger), _enabledEvents(std::move(enabledEvents)) {}

bool RecordRenderer::Render(std::string_view record, std::string& lines) {
    detail::JsonWriter writer(lines);
    return Render(record, writer);
}

bool RecordRenderer::Render(std::string_view record, detail::JsonWriter& lines) {
    switch (detail::ReadKind(record)) {
        case detail::RecordKind::FixedFields:
            _line = EventLine(detail::ReadFixedFieldsRecord(record));
            return false;
        case detail::RecordKind::Request:
            break;
    }
    detail::RequestRecord request = detail::ReadRequestRecord(record);
    std::string_view name = request.name;
    // Checked before the id and the log message are made, so an event left out costs neither.
    if (!_enabledEvents.empty() &&
        std::find(_enabledEvents.begin(), _enabledEvents.end(), name) == _enabledEvents.end()) {
        return false;
    }
    char idText[UUID_TEXT_LENGTH];
    // One fresh id goes into both the log message and the line, so the two can be matched.
    NewUuid(idText);
    std::string_view id(idText, UUID_TEXT_LENGTH);
    // Nothing is formatted for a log that keeps no information lines. The line's own log line is
    // the file store's, written as it appends the line.
    if (_logger->Keeps()) {
        std::string& message = _logScratch;
        message.assign("Track event: Event ").append(name).append(" (").append(id).append(")");
        _logger->Write(detail::TRACKER_LOG_TAG, message);
    }
    _line.Render(lines, detail::LineValues(request, id), detail::LineObjects(request));
    return true;
}

}  // namespace tether
