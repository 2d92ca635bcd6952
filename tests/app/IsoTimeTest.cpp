/*
 * Checks ParseIsoTime against two tables: texts it must read, each with its Unix milliseconds, and
 * texts it must refuse, each with a fragment of the message expected. Both tests hand in a fresh
 * error string for each row, so a message cannot carry over from the row before.
 */
#include <gtest/gtest.h>

#include "IsoTime.h"

namespace tether {
namespace {

TEST(IsoTimeTest, ReadsDatesAndTimesWithTheirOffsetAsUtcInstants) {
    using namespace std::chrono;
    struct Case {
        const char* text;
        std::int64_t unixMilliseconds;
    };
    // The first six rows are one instant in different spellings: 02:00 at +02:00 is 00:00 UTC, and
    // 19:00 at -0500 on 31 December is midnight of the next day. A fraction may follow a dot or a
    // comma, and .25 adds 250 ms.
    const Case cases[] = {
        {"2026-01-01", 1'767'225'600'000},
        {"2026-01-01T00:00:00Z", 1'767'225'600'000},
        {"2026-01-01t00:00z", 1'767'225'600'000},
        {"2026-01-01 02:00:00+02:00", 1'767'225'600'000},
        {"2025-12-31T19:00:00-0500", 1'767'225'600'000},
        {"2026-01-01T05:30+05:30", 1'767'225'600'000},
        {"2026-01-01T00:00:01.25Z", 1'767'225'601'250},
        {"2026-01-01T00:00:00,5Z", 1'767'225'600'500},
        {"2024-02-29T23:59:59Z", 1'709'251'199'000},
        {"1970-01-01T00:00:00Z", 0},
    };
    for (const auto& c : cases) {
        std::string error;
        auto instant = ParseIsoTime(c.text, error);
        // Stops here on a refusal, because the next line dereferences the result.
        ASSERT_TRUE(instant) << c.text << ": " << error;
        EXPECT_EQ(duration_cast<milliseconds>(instant->time_since_epoch()).count(),
                  c.unixMilliseconds)
            << c.text;
    }
}

TEST(IsoTimeTest, RefusesWhatIsNotAnInstantAndSaysWhy) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A bare date needs no offset, yet a time of day without one is refused. The first
    // out-of-range row lies one second before the epoch.
    const Case cases[] = {
        {"", "expected an ISO-8601 time"},
        {"soon", "expected an ISO-8601 time"},
        {"2026-1-1", "expected an ISO-8601 time"},
        {"2026-01-01T09:30", "needs its offset from UTC"},
        {"2026-01-01T09:30:00", "needs its offset from UTC"},
        {"2026-01-01T09:30:00Zjunk", "expected an ISO-8601 time"},
        {"2026-01-01T09:30:00.Z", "expected an ISO-8601 time"},
        {"2026-01-01T09:30:00+2", "expected an ISO-8601 time"},
        {"2026-02-30", "no such date"},
        {"2026-13-01", "no such date"},
        {"2026-01-01T24:00:00Z", "no such time of day"},
        {"2026-01-01T12:60Z", "no such time of day"},
        {"2026-01-01T12:00+24:00", "no such offset"},
        {"1969-12-31T23:59:59Z", "from 1970 to 2200"},
        {"9999-01-01", "from 1970 to 2200"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseIsoTime(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    }
}

}  // namespace
}  // namespace tether
