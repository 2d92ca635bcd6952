#include "analytics/front/LumafexLogger.h"

#include <memory>
#include <mutex>

#include "analytics/storage/AnalyticsContext.h"

namespace tether {

namespace {
std::mutex s_mutex;
std::unique_ptr<AnalyticsLogger> s_logger;
}  // namespace

AnalyticsLogger& LumafexLogger::Logger() {
    std::lock_guard lock(s_mutex);
    if (!s_logger) {
        AnalyticsContext& context = AnalyticsContext::Current();
        s_logger =
            std::make_unique<AnalyticsLogger>(PRODUCT_TAG, context.Clock(), context.EngineLog(),
                                              context.Platform(), AnalyticsLogLevel::WARNING);
        context.AtEnd([] {
            std::lock_guard endLock(s_mutex);
            s_logger.reset();
        });
    }
    return *s_logger;
}

void LumafexLogger::Initialize(AnalyticsLogLevel level) {
    Logger().SetLevel(level);
}

void LumafexLogger::Write(std::string_view tag, std::string_view message) {
    Logger().Write(tag, message);
}

AnalyticsLogLevel LumafexLogger::Level() {
    return Logger().Level();
}

}  // namespace tether
