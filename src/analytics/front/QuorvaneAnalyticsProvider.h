#pragma once
// Turns game and custom reports into events of the publisher's pipeline, and starts that
// pipeline when initialised. Handed the dispatcher it listens to, the play counters it reads and
// the pipeline's event requests when it is made. Main thread only.

#include <optional>
#include <string>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/storage/PlayCounters.h"

namespace tether {

// Fixed values: the like-named fields of the settings resource are not read for them.
struct QuorvaneAnalyticsParameters {
    bool UseRemoteConfig = false;
    bool UseQuorvaneAnalytics = true;
    // Stands in for the advertising id in the editor; never sent.
    std::string EditorIdfa = "a8c2f6e4-3b1d-4e7a-9c5f-0d2b4a6c8e10";
};

class EventRequests;
class ReportDispatcher;

class QuorvaneAnalyticsProvider final : public IAnalyticsProvider {
  public:
    static constexpr const char* DRELBECK_VERSION = "5.0.3_LX";

    QuorvaneAnalyticsProvider(QuorvaneAnalyticsParameters parameters, ReportDispatcher& dispatcher,
                              PlayCounters& counters, EventRequests& requests);

    // Consent is not used: the publisher pipeline runs either way.
    void Initialize(World& world, bool consent) override;

    const QuorvaneAnalyticsParameters& Parameters() const { return _parameters; }

  private:
    void OnFirstLaunch();
    void OnLaunch();
    void OnGameStarted(const std::string& level, const EventProperties& properties);
    void OnGameFinished(bool completed, float score, const std::string& level,
                        const EventProperties& properties);
    void OnCustomEvent(const std::string& eventName, const EventProperties& properties,
                       const std::optional<std::string>& type,
                       const AnalyticsProviderList& providers);

    QuorvaneAnalyticsParameters _parameters;
    PlayCounters& _counters;
    EventRequests& _requests;
};

}  // namespace tether
