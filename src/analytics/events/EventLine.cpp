/*
 * Renders event lines from a template prepared once. The constructor walks the format table, folds
 * the shared fields into fixed text and cuts that text wherever an event brings its own value,
 * giving segments plus a closing part. Render then alternates between a segment's text and the
 * value for its slot, and finishes with the closing part. Commas and quotes are split between the
 * two stages, so a change to how a slot is cut must be matched in Render. The date text is cached
 * between calls.
 */
#include "analytics/events/EventLine.h"

#include <cstdio>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/events/detail/JsonText.h"

namespace tether {

namespace {

using lineformat::Key;

// Appends `,"key":` (no comma before the first member).
void AppendKey(std::string& out, const lineformat::Field& field) {
    // The first field is recognised by its address, so field must refer to the element inside
    // FIELDS; a copy would get a comma in front.
    if (&field != &lineformat::FIELDS.front()) out += ',';
    detail::AppendJsonString(out, field.name);
    out += ':';
}

// Appends `,"key":` (no comma before the first member).
void WriteKey(detail::JsonWriter& out, const lineformat::Field& field) {
    if (&field != &lineformat::FIELDS.front()) out.Put(',');
    out.JsonString(field.name);
    out.Put(':');
}

// A ready object text goes in only when it is a whole object, as in every event.
void WriteObject(detail::JsonWriter& out, Key key, const std::optional<std::string_view>& json,
                 const EventLineObjects::Writer& writer) {
    // A writer takes precedence over the ready text, and its output is not checked. The key goes
    // out first, so the writer must produce a complete value.
    if (writer.write) {
        WriteKey(out, lineformat::FieldOf(key));
        writer.write(out, writer.from);
        return;
    }
    // Only the first and last characters are looked at: {"a":1} is written, while [1] is dropped.
    // Returning before WriteKey leaves out the key and its comma too, so the line stays well
    // formed.
    if (!json || json->empty() || json->front() != '{' || json->back() != '}') return;
    WriteKey(out, lineformat::FieldOf(key));
    out.WithString([&](std::string& text) { detail::AppendJsonFragment(text, *json); });
}

// Maps a key to the shared text that fills it. Null means the key has no such text, and the
// constructor then writes nothing for it.
const std::string* FixedText(const EventFixedFields& fixed, Key key) {
    switch (key) {
        case Key::UserId:
            return &fixed.userId;
        case Key::BundleId:
            return &fixed.bundleId;
        case Key::AppVersion:
            return &fixed.appVersion;
        case Key::Locale:
            return &fixed.locale;
        case Key::Device:
            return &fixed.device;
        case Key::OsVersion:
            return &fixed.osVersion;
        case Key::SegmentUuid:
            return &fixed.segmentUuid;
        case Key::AbTestUuid:
            return &fixed.abTestUuid;
        case Key::CohortUuid:
            return &fixed.cohortUuid;
        case Key::VersionUuid:
            return &fixed.versionUuid;
        case Key::AdvertisingId:
            return &fixed.advertisingId;
        default:
            return nullptr;
    }
}

}  // namespace

EventLine::EventLine(const EventFixedFields& fixed) {
    // The fixed fields are rendered here once; each of the event's own fields ends a segment.
    std::string text = "{";
    for (const lineformat::Field& field : lineformat::FIELDS) {
        switch (field.key) {
            case Key::Id:
            // The opening quote ends this segment and the closing quote starts the next one. For
            // the id, the segment ends in "id":" and the text after the value begins with the
            // second quote, so Render puts only the bare value between them.
            case Key::CreatedAt:  // written without escaping, between quotes kept here
                AppendKey(text, field);
                text += '"';
                _segments.push_back({std::move(text), field.key});
                text = "\"";
                break;
            case Key::Name:
            case Key::Type:
            case Key::Connectivity:
            case Key::SessionId:
            case Key::SessionLength:
            case Key::SessionCount:
                AppendKey(text, field);
                _segments.push_back({std::move(text), field.key});
                // A string that was moved from has unspecified contents, so it is reset before it
                // collects the next segment.
                text.clear();
                break;
            case Key::Data:
            case Key::CustomVariables:  // each writes its own key, when it is written at all
                // The segment ends without the key, because whether the object is written is known
                // only at render time. WriteObject adds the comma and the key itself.
                _segments.push_back({std::move(text), field.key});
                text.clear();
                break;
            case Key::DbVersion:
                AppendKey(text, field);
                if (fixed.dbVersion) {
                    detail::AppendJsonString(text, *fixed.dbVersion);
                } else {
                    text += "\"\"";
                }
                break;
            case Key::LimitAdTracking:
                AppendKey(text, field);
                text += fixed.limitAdTracking ? "true" : "false";
                break;
            default:
                // Constant fields take their text from the table; the rest are looked up in the
                // shared fields.
                if (lineformat::IsConstant(field)) {
                    AppendKey(text, field);
                    detail::AppendJsonString(text, field.allowed);
                } else if (const std::string* value = FixedText(fixed, field.key)) {
                    // Leaves out key and value together, so an empty optional uuid leaves no trace
                    // in the line.
                    if (field.presence == lineformat::Presence::WhenNotEmpty && value->empty()) {
                        break;
                    }
                    AppendKey(text, field);
                    detail::AppendJsonString(text, *value);
                }
                break;
        }
    }
    // Whatever was collected after the last slot, such as trailing shared fields, belongs to no
    // segment and is kept here.
    _end = std::move(text);
    _end += '}';
}

void EventLine::Render(std::string& out, const EventLineValues& values,
                       const EventLineObjects& objects) const {
    detail::JsonWriter writer(out);
    Render(writer, values, objects);
}

void EventLine::Render(detail::JsonWriter& out, const EventLineValues& values,
                       const EventLineObjects& objects) const {
    // Segments are in table order, so one pass yields the members in their final order.
    for (const Segment& segment : _segments) {
        out.Put(segment.before);
        switch (segment.slot) {
            case Key::Id:
                out.Put(values.id);  // a UUID: nothing to escape
                break;
            case Key::Name:
                out.JsonString(values.name);
                break;
            case Key::Type:
                out.JsonString(values.type);
                break;
            case Key::CreatedAt:
                AppendCreatedAt(out, values.moment.createdAt);
                break;
            case Key::Connectivity:
                out.JsonString(Event::GetConnectivity(values.moment.reachability));
                break;
            case Key::SessionId:
                out.JsonString(values.moment.sessionId);
                break;
            case Key::SessionLength:
                // The cast picks the 64-bit overload; a 32-bit argument would be ambiguous between
                // the integer and the floating-point ones.
                out.Number(static_cast<std::int64_t>(values.moment.sessionLength));
                break;
            case Key::SessionCount:
                out.Number(static_cast<std::int64_t>(values.moment.sessionCount));
                break;
            case Key::Data:
                WriteObject(out, Key::Data, values.dataJson, objects.data);
                break;
            case Key::CustomVariables:
                WriteObject(out, Key::CustomVariables, values.customVariablesJson,
                            objects.customVariables);
                break;
            default:
                break;
        }
    }
    out.Put(_end);
}

// Formats the date down to the second only when the second changes, then writes the milliseconds
// by hand. The cache members are mutable, so even this const method must not run on one object
// from two threads at once.
void EventLine::AppendCreatedAt(detail::JsonWriter& out, WallTime utc) const {
    using namespace std::chrono;
    auto millis = floor<milliseconds>(utc);
    auto second = floor<seconds>(millis);
    // The cached second starts at INT64_MIN, so the first call fills the cache.
    if (second.time_since_epoch().count() != _cachedSecond) {
        std::string full = Event::FormatCreatedAt(second);
        // The full text has 24 characters; dropping the 5 of ".000Z" keeps the 19 up to the
        // seconds.
        _cachedDate.assign(full, 0, full.size() - 5);  // without ".fffZ"
        _cachedSecond = second.time_since_epoch().count();
    }
    out.Put(_cachedDate);
    // Flooring keeps this within 0 to 999, so three digits are enough: 47 gives '0', '4', '7' and
    // the tail ".047Z".
    int ms = static_cast<int>((millis - second).count());
    char tail[6] = {'.',
                    static_cast<char>('0' + ms / 100),
                    static_cast<char>('0' + ms / 10 % 10),
                    static_cast<char>('0' + ms % 10),
                    'Z',
                    0};
    out.Put(std::string_view(tail, 5));
}

}  // namespace tether
