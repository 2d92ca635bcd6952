#pragma once
// Counts the games a run reported and what each analytics provider was handed: reports that the
// external SDK took or dropped, and event requests made to the publisher's pipeline. Made after
// the host has started; it listens to the analytics client's notifications while they exist.

#include "Summary.h"
#include "engine/sdk/RecordingGameAnalyticsSdk.h"

namespace tether {

class AnalyticsReport {
  public:
    AnalyticsReport();
    void AddTo(Summary& summary, const RecordingGameAnalyticsSdk& externalSdk) const;

    int GamesStarted() const { return _gamesStarted; }
    int GamesFinished() const { return _gamesFinished; }
    int GamesCompleted() const { return _gamesCompleted; }

  private:
    int _gamesStarted = 0;
    int _gamesFinished = 0;
    int _gamesCompleted = 0;
    int _customEvents = 0;
    int _publisherRequests = 0;
};

}  // namespace tether
