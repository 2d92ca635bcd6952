#include "analytics/events/EventLine.h"

#include <cstdio>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/events/detail/JsonText.h"

namespace tether {

namespace {

void AppendMember(std::string& out, std::string_view key, std::string_view text) {
    out += ',';
    detail::AppendJsonString(out, key);
    out += ':';
    detail::AppendJsonString(out, text);
}

void AppendIfNotEmpty(std::string& out, std::string_view key, const std::string& text) {
    if (!text.empty()) AppendMember(out, key, text);
}

void AppendFragment(std::string& out, std::string_view key,
                    const std::optional<std::string_view>& json) {
    if (!json || json->empty() || json->front() != '{' || json->back() != '}') return;
    out += ",\"";
    out += key;
    out += "\":";
    detail::AppendJsonFragment(out, *json);
}

}  // namespace

EventLine::EventLine(const EventFixedFields& fixed) {
    _head = "{\"db_version\":";
    if (fixed.dbVersion) {
        detail::AppendJsonString(_head, *fixed.dbVersion);
    } else {
        _head += "\"\"";
    }
    _head += ",\"id\":\"";
    _afterId = "\",\"user_id\":";
    detail::AppendJsonString(_afterId, fixed.userId);
    _afterId += ",\"name\":";
    AppendMember(_afterType, "bundle_id", fixed.bundleId);
    AppendMember(_afterType, "app_version", fixed.appVersion);
    AppendMember(_afterType, "locale", fixed.locale);
    _afterType += ",\"connectivity\":";
    AppendMember(_tail, "platform", "android");
    AppendMember(_tail, "device", fixed.device);
    AppendMember(_tail, "os_version", fixed.osVersion);
    AppendMember(_tail, "developer_device_id", "");
    AppendIfNotEmpty(_tail, "segment_uuid", fixed.segmentUuid);
    AppendIfNotEmpty(_tail, "ab_test_uuid", fixed.abTestUuid);
    AppendIfNotEmpty(_tail, "cohort_uuid", fixed.cohortUuid);
    AppendIfNotEmpty(_tail, "version_uuid", fixed.versionUuid);
    AppendMember(_tail, "advertising_id", fixed.advertisingId);
    _tail += fixed.limitAdTracking ? ",\"limit_ad_tracking\":true" : ",\"limit_ad_tracking\":false";
    AppendMember(_tail, "idfa_authorization_status", "Authorized");
}

void EventLine::Render(std::string& out, const EventLineValues& values) const {
    out += _head;
    out += values.id;  // a UUID: nothing to escape
    out += _afterId;
    detail::AppendJsonString(out, values.name);
    out += ",\"type\":";
    detail::AppendJsonString(out, values.type);
    out += ",\"created_at\":\"";
    AppendCreatedAt(out, values.moment.createdAt);
    out += '"';
    out += _afterType;
    detail::AppendJsonString(out, Event::GetConnectivity(values.moment.reachability));
    out += ",\"session_id\":";
    detail::AppendJsonString(out, values.moment.sessionId);
    out += ",\"session_length\":";
    detail::AppendNumber(out, static_cast<std::int64_t>(values.moment.sessionLength));
    out += ",\"session_count\":";
    detail::AppendNumber(out, static_cast<std::int64_t>(values.moment.sessionCount));
    out += _tail;
    AppendFragment(out, "data", values.dataJson);
    AppendFragment(out, "cvars", values.customVariablesJson);
    out += '}';
}

void EventLine::AppendCreatedAt(std::string& out, WallTime utc) const {
    using namespace std::chrono;
    auto millis = floor<milliseconds>(utc);
    auto second = floor<seconds>(millis);
    if (second.time_since_epoch().count() != _cachedSecond) {
        std::string full = Event::FormatCreatedAt(second);
        _cachedDate.assign(full, 0, full.size() - 5);  // without ".fffZ"
        _cachedSecond = second.time_since_epoch().count();
    }
    out += _cachedDate;
    int ms = static_cast<int>((millis - second).count());
    char tail[6] = {'.',
                    static_cast<char>('0' + ms / 100),
                    static_cast<char>('0' + ms / 10 % 10),
                    static_cast<char>('0' + ms % 10),
                    'Z',
                    0};
    out.append(tail, 5);
}

}  // namespace tether
