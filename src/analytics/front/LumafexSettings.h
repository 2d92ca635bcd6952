#pragma once
// The analytics build data, stored as the resource "Lumafex/Settings". The secret keys are
// handed to the external SDK's own settings only and never written to any log.

#include <optional>
#include <string>

#include "platform/Resources.h"

namespace tether {

struct LumafexSettings {
    static constexpr const char* RESOURCE_PATH = "Lumafex/Settings";

    // External game-analytics SDK, per mobile platform.
    std::string androidGameKey;
    std::string androidSecretKey;
    std::string iosGameKey;
    std::string iosSecretKey;
    // Social SDK.
    std::string socialAppId;
    // Attribution SDK, per mobile platform.
    std::string androidAttributionToken;
    std::string iosAttributionToken;
    std::string editorIdfa;
    bool UseRemoteConfig = false;
    bool UseQuorvaneAnalytics = true;

    // The settings stored under RESOURCE_PATH, or nullopt when there are none.
    static std::optional<LumafexSettings> Load(const IResources& resources);
    static LumafexSettings FromRecord(const ResourceRecord& record);
};

}  // namespace tether
