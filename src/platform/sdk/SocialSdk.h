#pragma once
// The social-network SDK as the game reaches it, one of the world's services (Services.h). The
// host supplies an implementation; tests and the headless runner use the recording stand-in in
// engine/sdk. Main thread only: completions and hide calls arrive on the main thread.

#include <functional>
#include <string>

namespace tether {

// The SDK's stored settings, part of the build's data.
struct SocialSdkSettings {
    std::string appId;
    std::string clientToken;
    bool cookie = true;
    bool logging = true;
    bool status = true;
    bool xfbml = false;
    bool frictionlessRequests = true;
};

class ISocialSdk {
  public:
    // Called once the start has finished, whether or not it succeeded.
    using InitDelegate = std::function<void()>;
    // Called around the SDK's own screens; isGameShown is false while they cover the game.
    using HideDelegate = std::function<void(bool isGameShown)>;

    virtual ~ISocialSdk() = default;

    // Short form: the stored settings and the locale "en_US". Either handler may be empty.
    virtual void Init(InitDelegate onInitComplete, HideDelegate onHideUnity = {},
                      const std::string& authResponse = {}) = 0;
    // Long form: the caller passes the settings and the locale.
    virtual void Init(const SocialSdkSettings& settings, const std::string& locale,
                      InitDelegate onInitComplete, HideDelegate onHideUnity,
                      const std::string& authResponse) = 0;
    virtual const SocialSdkSettings& StoredSettings() const = 0;
    // True only after a successful initialisation.
    virtual bool IsInitialized() const = 0;
    // Records an application-activation event for the initialised application id.
    virtual void ActivateApp() = 0;
};

}  // namespace tether
