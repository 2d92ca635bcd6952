/*
 * Converts between built-in event names and their texts, and derives a default type from a name:
 * unlisted names are "custom", listed ones "impression" or "app".
 */
#include "analytics/events/EventName.h"

#include <array>

namespace tether {

namespace {

// Indexed by the enum's numeric value, so the order here must match the enum exactly; a new name
// needs the same position in both.
constexpr std::array<std::string_view, 18> NAMES{
    "app_install", "app_open",   "fs_shown",    "fs_watched",   "fs_click",      "rv_shown",
    "rv_watched",  "rv_click",   "rv_trigger",  "banner_shown", "banner_click",  "ad_revenue",
    "iap",         "game_start", "game_finish", "noads_click",  "cp_impression", "cp_click",
};

constexpr std::array<EventName, 12> IMPRESSION_EVENTS{
    EventName::fs_shown,   EventName::fs_click,      EventName::fs_watched,
    EventName::rv_shown,   EventName::rv_click,      EventName::rv_watched,
    EventName::rv_trigger, EventName::banner_shown,  EventName::banner_click,
    EventName::ad_revenue, EventName::cp_impression, EventName::cp_click,
};

}  // namespace

std::string_view EventNameText(EventName name) {
    // No range check: name must be one of the declared enumerators.
    return NAMES[static_cast<std::size_t>(name)];
}

std::optional<EventName> ParseEventName(std::string_view text) {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == text) return static_cast<EventName>(i);
    }
    return std::nullopt;
}

bool IsImpressionEvent(EventName name) {
    for (EventName impression : IMPRESSION_EVENTS) {
        // A built-in name missing from that list counts as "app" in EventTypeForName.
        if (impression == name) return true;
    }
    return false;
}

std::string_view EventTypeForName(std::string_view name) {
    std::optional<EventName> known = ParseEventName(name);
    if (!known) return "custom";
    return IsImpressionEvent(*known) ? "impression" : "app";
}

}  // namespace tether
