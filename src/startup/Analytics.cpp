#include "startup/Analytics.h"

#include "platform/World.h"

namespace tether {

namespace {
constexpr int IPHONE_PLAYER = 8;
constexpr int IPHONE_FRAME_RATE = 60;
}  // namespace

void Analytics::Awake() {
    Application& application = GetWorld().GetApplication();
    if (static_cast<int>(application.platform) == IPHONE_PLAYER) {
        application.targetFrameRate = IPHONE_FRAME_RATE;
    }
    ISocialSdk* sdk = &GetWorld().GetServices().Get<ISocialSdk>();
    // The handler needs only the SDK, so the callback holds that and not this object: a start
    // that completes after the scene is gone still activates, and touches no freed behaviour.
    ISocialSdk::InitDelegate onInitComplete = [sdk] { ActivateIfInitialized(*sdk); };
    sdk->Init(onInitComplete, ISocialSdk::HideDelegate{}, std::string{});
}

void Analytics::OnInitComplete() {
    ActivateIfInitialized(GetWorld().GetServices().Get<ISocialSdk>());
}

void Analytics::OnApplicationPause(bool paused) {
    if (paused) return;
    ActivateIfInitialized(GetWorld().GetServices().Get<ISocialSdk>());
}

void Analytics::ActivateIfInitialized(ISocialSdk& sdk) {
    if (sdk.IsInitialized()) sdk.ActivateApp();
}

}  // namespace tether
