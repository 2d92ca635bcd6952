#pragma once
// The external game-analytics SDK as the game reaches it, one of the world's services.
// The SDK reads its game and secret keys from its own stored settings; the game only starts it
// and hands it reports. Main thread only.

#include <string>

namespace tether {

enum class ProgressionStatus { Start, Complete, Fail };

inline const char* ProgressionStatusName(ProgressionStatus status) {
    switch (status) {
        case ProgressionStatus::Start:
            return "Start";
        case ProgressionStatus::Complete:
            return "Complete";
        case ProgressionStatus::Fail:
            return "Fail";
    }
    return "?";
}

class IGameAnalyticsSdk {
  public:
    virtual ~IGameAnalyticsSdk() = default;

    virtual void Initialize() = 0;
    // True once a start has finished successfully.
    virtual bool IsInitialized() const = 0;
    virtual void AddProgressionEvent(ProgressionStatus status,
                                     const std::string& progression01) = 0;
    virtual void AddProgressionEvent(ProgressionStatus status, const std::string& progression01,
                                     int score) = 0;
    virtual void AddDesignEvent(const std::string& eventName) = 0;
    virtual std::string SdkVersion() const = 0;
};

}  // namespace tether
