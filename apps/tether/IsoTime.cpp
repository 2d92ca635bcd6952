/*
 * Reads a date, or a date and time with an offset, from left to right and converts it to a UTC
 * instant. One position runs through the text: the two helpers move it past what they accept, and
 * the parser gives up at the first mismatch. Fields are checked for shape first and for range
 * afterwards, so the error can tell malformed text from a date or time that does not exist.
 */
#include "IsoTime.h"

#include <cctype>

namespace tether {

namespace {

// Reads exactly `digits` decimal digits at `at`, moving past them.
bool Number(std::string_view text, std::size_t& at, int digits, int& out) {
    if (at + static_cast<std::size_t>(digits) > text.size()) return false;
    out = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        // On a failure here, the position and out may already have changed, so callers must give
        // up rather than try another form.
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        out = out * 10 + (text[at] - '0');
    }
    return true;
}

// Moves only on a match, so callers can try alternatives one after another, or ignore the result
// for an optional character.
bool Take(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::optional<WallTime> ParseIsoTime(std::string_view text, std::string& error) {
    using namespace std::chrono;
    const std::string expected =
        "expected an ISO-8601 time with its offset from UTC such as 2026-01-01T09:30:00Z or "
        "2026-01-01T09:30:00+02:00, or a date such as 2026-01-01, got \"" +
        std::string(text) + "\"";
    std::size_t at = 0;
    int year = 0, month = 0, day = 0;
    if (!Number(text, at, 4, year) || !Take(text, at, '-') || !Number(text, at, 2, month) ||
        !Take(text, at, '-') || !Number(text, at, 2, day)) {
        error = expected;
        return std::nullopt;
    }
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // Checks the day against its month and leap years: 2026-02-30 has the right shape but is
    // refused here.
    if (!date.ok()) {
        error = "no such date: \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    // Tests the year as written, before any offset is applied.
    if (year < 1970 || year > 2200) {
        error = "expected a year from 1970 to 2200, got \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    WallTime instant = time_point_cast<WallTime::duration>(sys_days(date));
    if (at == text.size()) return instant;

    if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) {
        error = expected;
        return std::nullopt;
    }
    ++at;
    int hour = 0, minute = 0, second = 0;
    nanoseconds fraction{0};
    if (!Number(text, at, 2, hour) || !Take(text, at, ':') || !Number(text, at, 2, minute)) {
        error = expected;
        return std::nullopt;
    }
    // Seconds may be left out, and a fraction is looked for only after seconds.
    if (Take(text, at, ':')) {
        if (!Number(text, at, 2, second)) {
            error = expected;
            return std::nullopt;
        }
        if (Take(text, at, '.') || Take(text, at, ',')) {
            // The first digit is worth 100,000,000 ns and each later one a tenth of that, so ".25"
            // adds 200,000,000 and 50,000,000. After nine digits the scale is 0: further digits
            // are passed over and add nothing.
            long long scale = 100'000'000;
            std::size_t first = at;
            for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
                fraction += nanoseconds((text[at] - '0') * scale);
                scale /= 10;
            }
            if (at == first) {
                error = expected;
                return std::nullopt;
            }
        }
    }
    // Second 60 and hour 24 are refused.
    if (hour > 23 || minute > 59 || second > 59) {
        error = "no such time of day: \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    minutes offset{0};
    if (Take(text, at, 'Z') || Take(text, at, 'z')) {
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at++] == '-' ? -1 : 1;
        int offsetHours = 0, offsetMinutes = 0;
        if (!Number(text, at, 2, offsetHours)) {
            error = expected;
            return std::nullopt;
        }
        if (at < text.size()) {
            // The colon is optional, so "+02:00" and "+0200" read alike; "+02" has already ended
            // before this block.
            Take(text, at, ':');
            if (!Number(text, at, 2, offsetMinutes)) {
                error = expected;
                return std::nullopt;
            }
        }
        if (offsetHours > 23 || offsetMinutes > 59) {
            error = "no such offset from UTC: \"" + std::string(text) + "\"";
            return std::nullopt;
        }
        // The sign covers the minutes too: "-05:30" is -(5 * 60 + 30) = -330 minutes.
        offset = minutes(sign * (offsetHours * 60 + offsetMinutes));
    } else {
        error = at == text.size() ? "the time needs its offset from UTC (Z, or +HH:MM), got \"" +
                                        std::string(text) + "\""
                                  : expected;
        return std::nullopt;
    }
    if (at != text.size()) {
        error = expected;
        return std::nullopt;
    }
    // The offset is how far local time is ahead of UTC, so it is subtracted: 00:30+02:00 becomes
    // 22:30 on the day before. The cast drops any part finer than WallTime can hold.
    instant += duration_cast<WallTime::duration>(hours(hour) + minutes(minute) + seconds(second) +
                                                 fraction - offset);
    return instant;
}

}  // namespace tether
