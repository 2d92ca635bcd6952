/*
 * Builds the analytics log lines and passes them to the engine log. Write asks Keeps first, then
 * has AppendLine compose the line in a buffer; Format composes the same line without the check and
 * without logging it. Buffer and date text are kept per thread, so threads writing at once need no
 * lock for them.
 */
#include "analytics/storage/AnalyticsLogger.h"

#include <cstdint>
#include <cstdio>

namespace tether {

AnalyticsLogger::AnalyticsLogger(std::string productTag, const IClock& clock, Log& log,
                                 RuntimePlatform platform, AnalyticsLogLevel level)
    : _productTag(std::move(productTag)),
      _clock(clock),
      _log(log),
      _platform(platform),
      _level(level) {}

namespace {

// Most lines fall in the second of the line before them: format each second once per thread.
const std::string& LocalDateTimeText(WallTime localTime) {
    using namespace std::chrono;
    // Rounds down even for times before 1970, so the time of day taken from it below is never
    // negative.
    auto seconds = floor<std::chrono::seconds>(localTime);
    // A start value that no real time matches, so a thread's first call formats.
    thread_local std::int64_t cachedSecond = INT64_MIN;
    thread_local std::string cachedText;
    // Tests for equality, not order, so a clock set back is formatted afresh.
    if (seconds.time_since_epoch().count() == cachedSecond) return cachedText;
    auto days = floor<std::chrono::days>(seconds);
    year_month_day date{days};
    hh_mm_ss time{seconds - days};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    cachedSecond = seconds.time_since_epoch().count();
    cachedText = text;
    return cachedText;
}

}  // namespace

bool AnalyticsLogger::Keeps() const {
    bool inEditor = _platform == RuntimePlatform::WindowsEditor;
    // In the editor ERROR and WARNING silence the logger; elsewhere the level is not consulted.
    if (inEditor && _level.load() < AnalyticsLogLevel::DEBUG) return false;
    return _log.Keeps(LogLevel::Info);
}

void AnalyticsLogger::Write(std::string_view tag, std::string_view message) const {
    if (!Keeps()) return;
    // Built in a buffer kept per thread: the render and file workers each write a line per event.
    thread_local std::string line;
    line.clear();
    AppendLine(line, _clock.LocalNow(), tag, message);
    _log.Info(line);
}

std::string AnalyticsLogger::Format(WallTime localTime, std::string_view tag,
                                    std::string_view message) const {
    std::string line;
    AppendLine(line, localTime, tag, message);
    return line;
}

void AnalyticsLogger::AppendLine(std::string& line, WallTime localTime, std::string_view tag,
                                 std::string_view message) const {
    line += LocalDateTimeText(localTime);
    line += " - ";
    line += _productTag;
    line += '/';
    line += tag;
    line += ": ";
    line += message;
}

// Returns a copy, because the cached text is overwritten when this thread formats another second.
std::string FormatLocalDateTime(WallTime localTime) {
    return LocalDateTimeText(localTime);
}

}  // namespace tether
