/*
 * Builds an event as an ordered dictionary of fields and later turns it into JSON. Create fills a
 * shared Event up to the optional uuids, then asks the session helper for the advertising id; the
 * callback appends the three advertising fields and moves the event into the completion. The
 * shared pointer keeps the half-built event alive until that callback runs. Fields go out in the
 * order they were appended, so moving an Append call changes the text that ToJson produces.
 */
#include "analytics/events/Event.h"

#include <cstdio>
#include <memory>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/EventName.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics/storage/UserIdStore.h"
#include "platform/Uuid.h"

namespace tether {

namespace {

// Keeps two cases apart: a null pointer means the key is absent, while a pointer to an empty
// optional means it is present without a value. The pointer refers into the map, so it must not
// outlive the parameters.
const std::optional<std::string>* Parameter(const SessionParameters& parameters,
                                            AnalyticParameters key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : &it->second;
}

// An absent key and a key without a value both become monostate, so the field still takes its
// place in the dictionary.
AnalyticsValue ParameterValue(const SessionParameters& parameters, AnalyticParameters key) {
    const auto* value = Parameter(parameters, key);
    if (!value || !*value) return std::monostate{};
    return **value;
}

// Unlike ParameterValue, this leaves the key out altogether when the text is absent, null or
// empty.
void AddIfNotEmpty(AnalyticsDictionary& values, const char* key,
                   const SessionParameters& parameters, AnalyticParameters parameter) {
    const auto* value = Parameter(parameters, parameter);
    if (value && *value && !(*value)->empty()) values.Append(key, **value);
}

}  // namespace

void Event::Create(const EventInputs& inputs, const std::string& name,
                   const SessionParameters& parameters, std::optional<std::string> dataJson,
                   std::optional<std::string> customVariablesJson,
                   const std::optional<std::string>& type, const std::string& sessionId,
                   std::int32_t sessionLength, std::int32_t sessionCount, Completion complete) {
    // The callback below captures only the event and the completion, not inputs or parameters, so
    // it does not depend on those references when it runs later.
    IAppServices& app = inputs.app;

    // A new event.
    auto event = std::make_shared<Event>();
    event->_name = name;
    event->_jsonData = std::move(dataJson);
    event->_customVariablesData = std::move(customVariablesJson);

    // The fields up to "version_uuid", in their order.
    AnalyticsDictionary& values = event->_values;
    // Room for the full set without reallocating: 17 fields that are always added, up to 4
    // optional uuids and 3 advertising fields make 24.
    values.Reserve(24);
    values.Append("db_version", ParameterValue(parameters, AnalyticParameters::DrelbeckVersion));
    values.Append("id", NewUuid());
    values.Append("user_id", inputs.userIds.GetUserId());
    values.Append("name", name);
    // A type given by the caller wins, even an empty one; otherwise the name decides, so "iap"
    // gives "app" and an unlisted name gives "custom".
    values.Append("type", type ? *type : std::string(EventTypeForName(name)));
    values.Append("created_at", FormatCreatedAt(inputs.clock.Now()));
    values.Append("bundle_id", app.PackageIdentifier());
    values.Append("app_version", app.Version());
    values.Append("locale", app.DefaultLocaleCountry());
    values.Append("connectivity", GetConnectivity(app.Reachability()));
    values.Append("session_id", sessionId);
    values.Append("session_length", sessionLength);
    values.Append("session_count", sessionCount);
    values.Append("platform", std::string("android"));
    values.Append("device", app.DeviceModel());
    values.Append("os_version", app.OperatingSystem());
    values.Append("developer_device_id", std::string());
    AddIfNotEmpty(values, "segment_uuid", parameters, AnalyticParameters::SegmentationUuid);
    AddIfNotEmpty(values, "ab_test_uuid", parameters, AnalyticParameters::AbTestUuid);
    AddIfNotEmpty(values, "cohort_uuid", parameters, AnalyticParameters::AbTestCohortUuid);
    AddIfNotEmpty(values, "version_uuid", parameters, AnalyticParameters::AbTestVersionUuid);

    // The advertising fields, then hand the event on.
    inputs.session.GetAdvertisingId([event, complete = std::move(complete)](
                                        const std::string& advertisingId, bool limitAdTracking) {
        event->_values.Append("advertising_id", advertisingId);
        event->_values.Append("limit_ad_tracking", limitAdTracking);
        event->_values.Append("idfa_authorization_status", std::string("Authorized"));
        // The copy handed on; nothing uses this one afterwards, so it may give up its contents.
        if (complete) complete(std::move(*event));
    });
}

std::string Event::ToJson() const {
    return AnalyticsUtil::ConvertDictionaryToJson(_values, _jsonData, _customVariablesData);
}

std::string Event::ToString() const {
    const AnalyticsValue* id = _values.Find("id");
    // get_if gives null when the value holds another type, so a missing or non-text id prints as
    // empty parentheses.
    const std::string* idText = id ? std::get_if<std::string>(id) : nullptr;
    return "Event " + _name + " (" + (idText ? *idText : std::string()) + ")";
}

std::string Event::GetConnectivity(NetworkReachability reachability) {
    switch (reachability) {
        case NetworkReachability::NotReachable:
            return "Offline";
        case NetworkReachability::ReachableViaCarrierDataNetwork:
            return "Network";
        case NetworkReachability::ReachableViaLocalAreaNetwork:
            return "Wifi";
    }
    // Reached only by a value that matches none of the cases above.
    return "unknown";
}

std::string Event::FormatCreatedAt(WallTime utc) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970, so the time of day is never negative: -1 ms
    // falls on day -1 and prints as 1969-12-31T23:59:59.999Z.
    auto millis = floor<milliseconds>(utc);
    auto days = floor<std::chrono::days>(millis);
    year_month_day date{days};
    hh_mm_ss time{millis - days};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace tether
