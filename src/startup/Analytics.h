#pragma once
// Caps the frame rate on the iPhone player and starts the social SDK when its object is
// created, then reports an application activation once the SDK has started and on every
// return from the background. Keeps no state: whether the SDK is initialised is the SDK's own.

#include "platform/Scene.h"
#include "platform/sdk/SocialSdk.h"

namespace tether {

class Analytics : public Behaviour {
  public:
    void Awake() override;
    void OnApplicationPause(bool paused) override;
    // The SDK's completion handler.
    void OnInitComplete();

  private:
    static void ActivateIfInitialized(ISocialSdk& sdk);
};

}  // namespace tether
