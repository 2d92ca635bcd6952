/*
 * Turns the analytics client's notifications into counters and writes them into a run's summary.
 * The constructor subscribes three handlers that do nothing but add to the counters; AddTo reads
 * these later, beside the reports the external SDK has recorded, so call it once the play to be
 * counted is over.
 */
#include "AnalyticsReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "analytics/front/AnalyticsManager.h"

namespace tether {

AnalyticsReport::AnalyticsReport() {
    // The handlers keep this object's address, so it must stay where it was built for as long as
    // the events can fire.
    AnalyticsManager::OnGameStartedEvent().Subscribe(
        [this](const std::string&, const EventProperties&) {
            ++_gamesStarted;
            ++_publisherRequests;
        });
    AnalyticsManager::OnGameFinishedEvent().Subscribe(
        [this](bool completed, float, const std::string&, const EventProperties&) {
            ++_gamesFinished;
            if (completed) ++_gamesCompleted;
            ++_publisherRequests;
        });
    AnalyticsManager::OnTrackCustomEvent().Subscribe(
        [this](const std::string&, const EventProperties&, const std::optional<std::string>&,
               const AnalyticsProviderList& providers) {
            ++_customEvents;
            // Started and finished games count as a publisher request unconditionally; a custom
            // event does so only when its provider list holds this provider.
            if (std::find(providers.begin(), providers.end(),
                          AnalyticsProvider::QuorvaneAnalytics) != providers.end()) {
                ++_publisherRequests;
            }
        });
}

void AnalyticsReport::AddTo(Summary& summary, const RecordingGameAnalyticsSdk& externalSdk) const {
    summary.Set("games started", "gamesStarted", static_cast<std::int64_t>(_gamesStarted));
    summary.Set("games finished", "gamesFinished", static_cast<std::int64_t>(_gamesFinished));
    summary.Set("games completed", "gamesCompleted", static_cast<std::int64_t>(_gamesCompleted));
    summary.Set("custom events", "customEvents", static_cast<std::int64_t>(_customEvents));
    auto accepted = static_cast<std::int64_t>(externalSdk.AcceptedReports().size());
    // Dropped is what remains: 5 reports of which 3 were accepted gives 2.
    auto dropped = static_cast<std::int64_t>(externalSdk.Reports().size()) - accepted;
    nlohmann::json external{{"reportsAccepted", accepted}, {"reportsDropped", dropped}};
    summary.SetJson(
        "external analytics", "externalAnalytics", external.dump(),
        std::to_string(accepted) + " reports accepted, " + std::to_string(dropped) + " dropped");
    summary.Set("publisher event requests", "publisherEventRequests",
                static_cast<std::int64_t>(_publisherRequests));
}

}  // namespace tether
