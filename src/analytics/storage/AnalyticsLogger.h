#pragma once
// The analytics subsystem's log lines: "{0} - {1}/{2}: {3}" with the local time, the product tag,
// the caller's tag and the message, written to the engine log at information level. On a device
// every line is written; in the editor only while the level is DEBUG or higher. Any thread.

#include <atomic>
#include <string>
#include <string_view>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace tether {

enum class AnalyticsLogLevel { ERROR = 0, WARNING = 1, DEBUG = 2, DISABLED = 3 };

class AnalyticsLogger {
  public:
    static constexpr const char* PIPELINE_PRODUCT_TAG = "AnalyticsLog";
    static constexpr const char* SDK_PRODUCT_TAG = "Lumafex";

    AnalyticsLogger(std::string productTag, const IClock& clock, Log& log, RuntimePlatform platform,
                    AnalyticsLogLevel level = AnalyticsLogLevel::DEBUG);

    void Write(std::string_view tag, std::string_view message) const;
    // Whether a line written now would be kept anywhere: callers on the main thread skip
    // building a costly message nobody keeps.
    bool Keeps() const;
    // The line as it is written, for a given local time.
    std::string Format(WallTime localTime, std::string_view tag, std::string_view message) const;

    void SetLevel(AnalyticsLogLevel level) { _level.store(level); }
    void SwitchEngineLogOn() { _log.SetEnabled(true); }
    // Sets the level and switches the engine log on, as setting up the SDK logger does.
    void SetUp(AnalyticsLogLevel level) {
        SetLevel(level);
        SwitchEngineLogOn();
    }
    AnalyticsLogLevel Level() const { return _level.load(); }

  private:
    void AppendLine(std::string& line, WallTime localTime, std::string_view tag,
                    std::string_view message) const;

    std::string _productTag;
    const IClock& _clock;
    Log& _log;
    RuntimePlatform _platform;
    std::atomic<AnalyticsLogLevel> _level;
};

// "yyyy-MM-dd HH:mm:ss" of a local time, as the log lines show it.
std::string FormatLocalDateTime(WallTime localTime);

}  // namespace tether
