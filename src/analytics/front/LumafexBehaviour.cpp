/*
 * Runs the analytics start-up in a fixed order and passes application resumes on to
 * AnalyticsManager. Awake starts the social SDK first, then leaves early if the object has a
 * parent, the settings are missing or another instance is running. Only the object that gets past
 * these checks registers itself, and OnDestroy undoes that registration.
 */
#include "analytics/front/LumafexBehaviour.h"

#include <optional>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexLogger.h"
#include "analytics/front/LumafexSettings.h"
#include "platform/Resources.h"
#include "platform/World.h"
#include "platform/sdk/SocialSdk.h"

namespace tether {

void LumafexBehaviour::Awake() {
    World& world = GetWorld();
    // The social SDK starts even when the rest of the start-up fails.
    StartSocialSdk();
    // Only a root object may start the analytics.
    if (GetTransform().Parent() != nullptr) {
        world.GetLog().Error(NOT_AT_ROOT_ERROR);
        return;
    }
    std::optional<LumafexSettings> settings =
        LumafexSettings::Load(world.GetServices().Get<IResources>());
    if (!settings) {
        world.GetLog().Error(NO_SETTINGS_ERROR);
        return;
    }
    // A second start-up object (a reloaded scene brings one) goes; the first one keeps running.
    if (LumafexBehaviour* running = Instance(); running && running != this) {
        world.Destroy(GetGameObject());
        return;
    }
    SetInstance(this);
    world.DontDestroyOnLoad(GetGameObject());
    LumafexLogger::Initialize(AnalyticsLogLevel::WARNING);
    // Stored before the manager starts, because Lumafex::getToken() answers with an empty string
    // until the settings are there.
    Lumafex::SetSettings(*settings);
    LumafexLogger::Write(LOG_TAG, "Initializing Analytics");
    AnalyticsManager::Initialize(world, *settings, true);
}

void LumafexBehaviour::StartSocialSdk() {
    World& world = GetWorld();
    ISocialSdk* sdk = &world.GetServices().Get<ISocialSdk>();
    // A later start-up object finds the SDK already initialised and only reports the activation,
    // so Init is not run twice.
    if (sdk->IsInitialized()) {
        sdk->ActivateApp();
        return;
    }
    World* worldPointer = &world;
    sdk->Init(
        sdk->StoredSettings(), SOCIAL_LOCALE,
        [sdk, worldPointer] { OnInitComplete(*sdk, *worldPointer); },
        [worldPointer](bool isGameShown) { OnHideUnity(*worldPointer, isGameShown); },
        std::string());
}

void LumafexBehaviour::OnInitComplete(ISocialSdk& sdk, World& world) {
    // Completion does not by itself mean success, so the SDK is asked again before it is
    // activated.
    if (sdk.IsInitialized()) {
        sdk.ActivateApp();
    } else {
        world.GetLog().Info("Failed to initialize the social SDK");
    }
}

void LumafexBehaviour::OnHideUnity(World& world, bool isGameShown) {
    // A hidden game gets time scale 0, which stops scaled time; a shown one gets exactly 1.
    world.GetTime().timeScale = isGameShown ? 1.0f : 0.0f;
}

void LumafexBehaviour::OnApplicationPause(bool paused) {
    if (!paused) AnalyticsManager::OnApplicationResume();
}

void LumafexBehaviour::OnDestroy() {
    // A rejected copy is destroyed too, and must not clear the registration of the instance that
    // keeps running.
    if (Instance() == this) SetInstance(nullptr);
}

}  // namespace tether
