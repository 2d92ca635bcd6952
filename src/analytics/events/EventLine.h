#pragma once
// The JSON line of an event, rendered from the fields that every event of a run shares (rendered
// once, when they change) and the few that each event brings, in the order of the line format's
// table. Gives the same text as Event::ToJson for the same values. A value: copy it to the thread
// that renders; one thread at a time per copy, as it keeps the date text of the last second it
// rendered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/events/detail/JsonText.h"
#include "analytics/lineformat/EventLineFormat.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"

namespace tether {

// The fields of an event that stay the same from one event to the next.
struct EventFixedFields {
    std::optional<std::string> dbVersion;  // null is written as ""
    std::string userId;
    std::string bundleId;
    std::string appVersion;
    std::string locale;
    std::string device;
    std::string osVersion;
    // Written only when not empty.
    std::string segmentUuid;
    std::string abTestUuid;
    std::string cohortUuid;
    std::string versionUuid;
    std::string advertisingId;
    bool limitAdTracking = false;
};

// What the moment of a request gives its event: the time, the network and the session.
struct EventMoment {
    WallTime createdAt;
    NetworkReachability reachability = NetworkReachability::NotReachable;
    std::string_view sessionId;
    std::int32_t sessionLength = 0;
    std::int32_t sessionCount = 0;
};

// What each event brings of its own.
struct EventLineValues {
    std::string_view id;
    std::string_view name;
    std::string_view type;
    EventMoment moment;
    // Ready JSON object texts; dropped when not valid, as in every event.
    std::optional<std::string_view> dataJson;
    std::optional<std::string_view> customVariablesJson;
};

// Objects written straight into the line instead of the ready texts, each by `write` from bytes
// its owner keeps (a dictionary still in its compact form): whole and escaped as they are
// written, so they go in unchecked, and no text of them is made first.
struct EventLineObjects {
    struct Writer {
        void (*write)(detail::JsonWriter& out, std::string_view from) = nullptr;
        std::string_view from;
    };
    Writer data;
    Writer customVariables;
};

class EventLine {
  public:
    EventLine() : EventLine(EventFixedFields{}) {}
    explicit EventLine(const EventFixedFields& fixed);

    // Appends the event's JSON text (no line feed).
    void Render(std::string& out, const EventLineValues& values,
                const EventLineObjects& objects = {}) const;
    void Render(detail::JsonWriter& out, const EventLineValues& values,
                const EventLineObjects& objects = {}) const;

  private:
    // The fixed text up to the value of one of the event's own fields.
    struct Segment {
        std::string before;
        lineformat::Key slot;
    };

    void AppendCreatedAt(detail::JsonWriter& out, WallTime utc) const;

    std::vector<Segment> _segments;
    std::string _end;  // after the last of the event's own fields, with the closing brace
    mutable std::int64_t _cachedSecond = INT64_MIN;
    mutable std::string _cachedDate;  // "yyyy-MM-ddTHH:mm:ss" of _cachedSecond
};

}  // namespace tether
