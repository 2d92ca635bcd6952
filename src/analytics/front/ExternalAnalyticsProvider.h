#pragma once
// Forwards game and custom reports to the external game-analytics SDK. Until the SDK is ready
// the reports wait in arrival order; once it is ready they go at once. Without the user's
// consent the SDK stays disabled for the run and reports are dropped. Handed the dispatcher it
// listens to and the SDK logger when it is made. Main thread only.

#include <deque>
#include <string>
#include <vector>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/storage/AnalyticsLogger.h"
#include "platform/sdk/GameAnalyticsSdk.h"

namespace tether {

class ReportDispatcher;

class ExternalAnalyticsProvider final : public IAnalyticsProvider {
  public:
    static constexpr const char* LOG_TAG = "ExternalAnalytics";
    // The scene object the SDK keeps its state on.
    static constexpr const char* SDK_OBJECT_NAME = "GameAnalytics";

    ExternalAnalyticsProvider(ReportDispatcher& dispatcher, AnalyticsLogger& logger);
    ~ExternalAnalyticsProvider() override;

    void Initialize(World& world, bool consent) override;

    bool IsReady() const { return _ready; }
    bool IsDisabled() const { return _disabled; }
    std::size_t WaitingReports() const { return _waiting.size(); }

  private:
    struct Report {
        enum class Kind { Progression, Design };
        Kind kind = Kind::Progression;
        ProgressionStatus status = ProgressionStatus::Start;
        std::string name;
        bool hasScore = false;
        int score = 0;

        std::string Describe() const;
    };

    void OnGameStarted(const std::string& level);
    void OnGameFinished(bool completed, float score, const std::string& level);
    void OnCustomEvent(const std::string& eventName, const AnalyticsProviderList& providers);
    void Submit(Report report);
    void Send(const Report& report);
    void Unsubscribe();

    ReportDispatcher& _dispatcher;
    AnalyticsLogger& _logger;
    IGameAnalyticsSdk* _sdk = nullptr;
    bool _ready = false;
    bool _disabled = false;
    std::deque<Report> _waiting;
    SubscriptionId _gameStarted = 0;
    SubscriptionId _gameFinished = 0;
    SubscriptionId _customEvent = 0;
};

}  // namespace tether
