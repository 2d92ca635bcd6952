#pragma once
// A game-analytics SDK that records what it is asked instead of talking to a network. Tests and
// the headless runner tell it how its start goes: succeed or fail, at once or only when
// CompletePendingStart is called. Like the real SDK it drops reports made while it is not
// initialised (and records them as dropped). Every call is written to the engine log as
// "GameAnalytics: <call>"; the secret key never is. Main thread only.

#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/sdk/GameAnalyticsSdk.h"

namespace tether {

// The SDK's own stored settings, copied from the game's build data.
struct GameAnalyticsSettings {
    std::string gameKey;
    std::string secretKey;
};

class RecordingGameAnalyticsSdk final : public IGameAnalyticsSdk {
  public:
    static constexpr const char* VERSION = "7.3.1-recording";

    enum class Completion {
        Immediate,  // inside Initialize
        Held,       // when CompletePendingStart is called
    };

    struct Report {
        enum class Kind { Progression, Design };
        Kind kind = Kind::Progression;
        ProgressionStatus status = ProgressionStatus::Start;
        std::string name;  // progression or design event name
        bool hasScore = false;
        int score = 0;
        bool dropped = false;  // made while the SDK was not initialised

        // "Progression Complete level_1 score 12", "Design (!)_CUSTOM_EVENT_DEBUG_(!)".
        std::string Describe() const;
    };

    explicit RecordingGameAnalyticsSdk(GameAnalyticsSettings settings = {}, Log* log = nullptr);

    void Initialize() override;
    bool IsInitialized() const override { return _initialized; }
    void AddProgressionEvent(ProgressionStatus status, const std::string& progression01) override;
    void AddProgressionEvent(ProgressionStatus status, const std::string& progression01,
                             int score) override;
    void AddDesignEvent(const std::string& eventName) override;
    std::string SdkVersion() const override { return VERSION; }

    void SetStartSucceeds(bool succeeds) { _startSucceeds = succeeds; }
    void SetCompletion(Completion completion) { _completion = completion; }
    // Finishes a held start; false when none was held.
    bool CompletePendingStart();

    const GameAnalyticsSettings& StoredSettings() const { return _settings; }
    int InitializeCalls() const { return _initializeCalls; }
    // Every report, accepted or dropped, in order.
    const std::vector<Report>& Reports() const { return _reports; }
    std::vector<Report> AcceptedReports() const;

  private:
    void Record(Report report);

    GameAnalyticsSettings _settings;
    Log* _log;
    bool _startSucceeds = true;
    Completion _completion = Completion::Immediate;
    bool _initialized = false;
    bool _startPending = false;
    int _initializeCalls = 0;
    std::vector<Report> _reports;
};

}  // namespace tether
