#pragma once
// The built-in event names; the text of a value is its name.

#include <optional>
#include <string_view>

namespace tether {

enum class EventName {
    app_install = 0,
    app_open = 1,
    fs_shown = 2,
    fs_watched = 3,
    fs_click = 4,
    rv_shown = 5,
    rv_watched = 6,
    rv_click = 7,
    rv_trigger = 8,
    banner_shown = 9,
    banner_click = 10,
    ad_revenue = 11,
    iap = 12,
    game_start = 13,
    game_finish = 14,
    noads_click = 15,
    cp_impression = 16,
    cp_click = 17,
};

std::string_view EventNameText(EventName name);
std::optional<EventName> ParseEventName(std::string_view text);
bool IsImpressionEvent(EventName name);
// "impression", "app" or "custom": the type of an event whose caller gave none.
std::string_view EventTypeForName(std::string_view name);

}  // namespace tether
