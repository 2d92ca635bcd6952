#pragma once
// The SDK logger: lines "{0} - {1}/{2}: {3}" with the product tag "Lumafex", written at
// information level to the engine log (always on a device, in the editor only at DEBUG). The
// logger itself is the analytics context's; these forward to the current runtime's one
// (Forwards.cpp). Main thread, as the start-up object and the providers use it.

#include <string_view>

#include "analytics/storage/AnalyticsLogger.h"

namespace tether {

class LumafexLogger {
  public:
    static constexpr const char* PRODUCT_TAG = AnalyticsLogger::SDK_PRODUCT_TAG;

    // Sets the level (ERROR, WARNING or DEBUG) and switches the engine log on.
    static void Initialize(AnalyticsLogLevel level);
    static void Write(std::string_view tag, std::string_view message);
    static AnalyticsLogLevel Level();
};

}  // namespace tether
