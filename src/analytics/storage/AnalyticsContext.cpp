#include "analytics/storage/AnalyticsContext.h"

#include <atomic>
#include <cassert>

#include "analytics/storage/AnalyticsSessionHelper.h"

namespace tether {

namespace {
std::atomic<AnalyticsContext*> s_current{nullptr};
}

AnalyticsContext::AnalyticsContext(const AnalyticsServices& services)
    : _services(services),
      _logger(AnalyticsLogger::PIPELINE_PRODUCT_TAG, *services.clock, *services.log,
              services.platform),
      _sdkLogger(AnalyticsLogger::SDK_PRODUCT_TAG, *services.clock, *services.log,
                 services.platform, AnalyticsLogLevel::WARNING) {
    assert(services.clock && services.mainLoop && services.log && services.prefs && services.app &&
           "AnalyticsContext needs every service; set them all in AnalyticsServices");
    AnalyticsContext* expected = nullptr;
    [[maybe_unused]] bool installed = s_current.compare_exchange_strong(expected, this);
    assert(installed && "only one AnalyticsContext may exist at a time");
}

AnalyticsContext::~AnalyticsContext() {
    assert(!_pipeline && !_front && "the layers above end before their context");
    // The session timer stops before the context stops being current.
    _sessionHelper.reset();
    s_current.store(nullptr);
}

AnalyticsSessionHelper& AnalyticsContext::SessionHelper() {
    if (!_sessionHelper) {
        _sessionHelper.reset(new AnalyticsSessionHelper(Clock()));
        _sessionHelper->Init();
    }
    return *_sessionHelper;
}

AnalyticsContext& AnalyticsContext::Current() {
    AnalyticsContext* current = s_current.load();
    assert(current && "no AnalyticsContext: the host creates one before the first analytics call");
    return *current;
}

bool AnalyticsContext::Exists() {
    return s_current.load() != nullptr;
}

}  // namespace tether
