/*
 * Registers the runtime as current after its members are built and unregisters it before they are
 * destroyed.
 */
#include "analytics/front/AnalyticsRuntime.h"

namespace tether {

AnalyticsRuntime::AnalyticsRuntime(const AnalyticsServices& services)
    : _context(services), _pipeline(_context), _front(_context, _pipeline) {
    MakeCurrent(this, nullptr);
}

AnalyticsRuntime::~AnalyticsRuntime() {
    MakeCurrent(nullptr, this);
}

}  // namespace tether
