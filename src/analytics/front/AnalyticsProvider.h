#pragma once
// The analytics providers that listen to the reports of AnalyticsManager. Each subscribes to
// the notifications it handles when it is made. Main thread only.

#include <optional>
#include <string_view>
#include <vector>

#include "analytics/events/AnalyticsValue.h"

namespace tether {

class World;

enum class AnalyticsProvider {
    QuorvaneAnalytics = 0,  // the publisher's event pipeline
    ExternalAnalytics = 1,  // the external game-analytics SDK
};

// "QuorvaneAnalytics" or "ExternalAnalytics"; nullopt for any other name.
std::optional<AnalyticsProvider> AnalyticsProviderFromName(std::string_view name);

// The properties that come with a report; nullopt when the caller gave none.
using EventProperties = std::optional<AnalyticsDictionary>;
using AnalyticsProviderList = std::vector<AnalyticsProvider>;

class IAnalyticsProvider {
  public:
    virtual ~IAnalyticsProvider() = default;
    // world: the one the start-up object lives in, for providers that need engine services.
    virtual void Initialize(World& world, bool consent) = 0;
};

}  // namespace tether
