#include "analytics/storage/AnalyticsContext.h"

#include <atomic>
#include <cassert>

namespace tether {

namespace {
std::atomic<AnalyticsContext*> s_current{nullptr};
}

AnalyticsContext::AnalyticsContext(const AnalyticsServices& services)
    : _services(services),
      _logger(AnalyticsLogger::PIPELINE_PRODUCT_TAG, *services.clock, *services.log,
              services.platform) {
    assert(services.clock && services.mainLoop && services.log && services.prefs && services.app &&
           "AnalyticsContext needs every service; set them all in AnalyticsServices");
    AnalyticsContext* expected = nullptr;
    [[maybe_unused]] bool installed = s_current.compare_exchange_strong(expected, this);
    assert(installed && "only one AnalyticsContext may exist at a time");
}

AnalyticsContext::~AnalyticsContext() {
    std::vector<std::function<void()>> ends;
    {
        std::lock_guard lock(_mutex);
        ends.swap(_ends);
    }
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) (*it)();
    s_current.store(nullptr);
}

AnalyticsContext& AnalyticsContext::Current() {
    AnalyticsContext* current = s_current.load();
    assert(current && "no AnalyticsContext: the host creates one before the first analytics call");
    return *current;
}

bool AnalyticsContext::Exists() {
    return s_current.load() != nullptr;
}

void AnalyticsContext::AtEnd(std::function<void()> end) {
    std::lock_guard lock(_mutex);
    _ends.push_back(std::move(end));
}

}  // namespace tether
