#pragma once
// The analytics start-up object. When it is made it starts the social SDK, checks that it sits
// at the scene root, loads the settings, becomes the one running instance (kept across scene
// loads; a later copy destroys itself) and initialises the providers. Main thread only.

#include "platform/Scene.h"

namespace tether {

class ISocialSdk;

class LumafexBehaviour : public Behaviour {
  public:
    static constexpr const char* LOG_TAG = "Lumafex";
    static constexpr const char* NOT_AT_ROOT_ERROR = "Lumafex prefab HAS to be at the ROOT level!";
    static constexpr const char* NO_SETTINGS_ERROR = "Can't find Lumafex lumafexSettings file.";
    static constexpr const char* SOCIAL_LOCALE = "en_US";

    void Awake() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

    // The running instance, or null (kept by the current runtime's AnalyticsFront; null when
    // there is no runtime).
    static LumafexBehaviour* Instance();

  private:
    static void SetInstance(LumafexBehaviour* behaviour);
    void StartSocialSdk();
    // The social SDK's handlers. They hold the SDK and the world, not this object, so that a
    // start completing after the object is gone touches nothing freed.
    static void OnInitComplete(ISocialSdk& sdk, World& world);
    static void OnHideUnity(World& world, bool isGameShown);
};

}  // namespace tether
