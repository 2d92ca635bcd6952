/*
 * Forwards level changes and log lines to the SDK logger of the current analytics context, which
 * is looked up on each call, so no logger is cached here.
 */
#include "analytics/front/LumafexLogger.h"

#include "analytics/storage/AnalyticsContext.h"

namespace tether {

AnalyticsLogger& LumafexLogger::Logger() {
    return AnalyticsContext::Current().SdkLogger();
}

void LumafexLogger::Initialize(AnalyticsLogLevel level) {
    Logger().SetLevel(level);
    Logger().SwitchEngineLogOn();
}

void LumafexLogger::Write(std::string_view tag, std::string_view message) {
    Logger().Write(tag, message);
}

AnalyticsLogLevel LumafexLogger::Level() {
    return Logger().Level();
}

}  // namespace tether
