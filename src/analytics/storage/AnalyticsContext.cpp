#include "analytics/storage/AnalyticsContext.h"

#include <cassert>

#include "analytics/storage/AnalyticsSessionHelper.h"

namespace tether {

namespace {

// Checked before any member takes a reference to one of them.
const AnalyticsServices& Checked(const AnalyticsServices& services) {
    assert(services.clock && services.mainLoop && services.log && services.prefs && services.app &&
           "AnalyticsContext needs every service; set them all in AnalyticsServices");
    return services;
}

}  // namespace

AnalyticsContext::AnalyticsContext(const AnalyticsServices& services)
    : _services(Checked(services)),
      _logger(AnalyticsLogger::PIPELINE_PRODUCT_TAG, *services.clock, *services.log,
              services.platform),
      _sdkLogger(AnalyticsLogger::SDK_PRODUCT_TAG, *services.clock, *services.log,
                 services.platform, AnalyticsLogLevel::WARNING),
      _counters(*services.prefs),
      _userIds(*services.prefs) {}

AnalyticsContext::~AnalyticsContext() {
    // The session timer stops before the services it uses go.
    _sessionHelper.reset();
}

AnalyticsSessionHelper& AnalyticsContext::SessionHelper() {
    if (!_sessionHelper) {
        _sessionHelper.reset(new AnalyticsSessionHelper(Clock(), Prefs(), _logger, App()));
        _sessionHelper->Init();
    }
    return *_sessionHelper;
}

}  // namespace tether
