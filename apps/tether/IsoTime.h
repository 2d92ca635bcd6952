#pragma once
// ISO-8601 times on the command line (tether run --start-time), read as an instant in UTC.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace tether {

// "2026-01-01" (midnight UTC), or a date and time with its offset from UTC:
// "2026-01-01T09:30Z", "2026-01-01T09:30:00.250+02:00", "2026-01-01 09:30:00-0500". A time
// without an offset is refused, since it would mean a different instant on every machine.
// Years 1970 to 2200. nullopt with error set when the text is not such a time.
std::optional<WallTime> ParseIsoTime(std::string_view text, std::string& error);

}  // namespace tether
