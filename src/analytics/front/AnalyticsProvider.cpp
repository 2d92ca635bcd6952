/*
 * Turns a provider's name into its enum value by exact, case-sensitive comparison, so
 * "externalanalytics" gives nullopt.
 */
#include "analytics/front/AnalyticsProvider.h"

namespace tether {

std::optional<AnalyticsProvider> AnalyticsProviderFromName(std::string_view name) {
    if (name == "QuorvaneAnalytics") return AnalyticsProvider::QuorvaneAnalytics;
    if (name == "ExternalAnalytics") return AnalyticsProvider::ExternalAnalytics;
    return std::nullopt;
}

}  // namespace tether
