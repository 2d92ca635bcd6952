#pragma once
// The compact form in which an event request waits for the render worker: the call's values as
// bytes (lengths and raw texts, numbers in machine form), one record per request. The main
// thread writes records; the worker reads them back and renders the line. Building the event's
// JSON is the worker's job, so nothing here escapes or formats.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/events/AnalyticsValue.h"
#include "analytics/events/EventLine.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"

namespace tether::detail {

enum class RecordKind : std::uint8_t {
    Request = 0,      // an event request, made into an event by the worker
    FixedFields = 1,  // the shared fields of the events that follow
};

// What the main thread captures of one request.
struct EventRequestValues {
    std::string_view name;
    std::optional<std::string_view> type;
    const AnalyticsDictionary* data = nullptr;  // or dataJson, or neither
    std::optional<std::string_view> dataJson;
    const AnalyticsDictionary* customVariables = nullptr;  // or customVariablesJson, or neither
    std::optional<std::string_view> customVariablesJson;
    EventMoment moment;
};

void AppendRequestRecord(std::string& out, const EventRequestValues& values);
void AppendFixedFieldsRecord(std::string& out, const EventFixedFields& fields);

RecordKind ReadKind(std::string_view record);

// A request read back; the views point into the record and into the scratch texts.
struct RequestRecord {
    std::string_view name;
    std::optional<std::string_view> type;
    std::optional<std::string_view> dataJson;
    std::optional<std::string_view> customVariablesJson;
    // A dictionary kept in its compact form (read without scratch texts), for the line to render
    // in place.
    std::optional<std::string_view> dataDictionary;
    std::optional<std::string_view> customVariablesDictionary;
    EventMoment moment;
};
// Renders the data and custom-variable dictionaries into the scratch texts, as
// ConvertDictionaryToJson and ConvertDictionaryToCustomVarJson would.
RequestRecord ReadRequestRecord(std::string_view record, std::string& dataScratch,
                                std::string& customVariablesScratch);
// Leaves the dictionaries in the record: the line renders them as it is written, the same text.
RequestRecord ReadRequestRecord(std::string_view record);
// The values of the request's line, with its new id; the type comes from the name when the
// caller gave none (an empty type is one).
EventLineValues LineValues(const RequestRecord& request, std::string_view id);
// The dictionaries the request keeps in the record, for the line to render in place.
EventLineObjects LineObjects(const RequestRecord& request);
EventFixedFields ReadFixedFieldsRecord(std::string_view record);

}  // namespace tether::detail
