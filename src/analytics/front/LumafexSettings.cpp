/*
 * Builds the settings from a stored resource record: Load fetches the record and FromRecord copies
 * it field by field, under keys spelled like the members.
 */
#include "analytics/front/LumafexSettings.h"

namespace tether {

std::optional<LumafexSettings> LumafexSettings::Load(const IResources& resources) {
    std::optional<ResourceRecord> record = resources.Load(RESOURCE_PATH);
    // No record gives nullopt, which the start-up object treats as a reason to stop.
    if (!record) return std::nullopt;
    return FromRecord(*record);
}

LumafexSettings LumafexSettings::FromRecord(const ResourceRecord& record) {
    LumafexSettings settings;
    settings.androidGameKey = record.GetString("androidGameKey");
    settings.androidSecretKey = record.GetString("androidSecretKey");
    settings.iosGameKey = record.GetString("iosGameKey");
    settings.iosSecretKey = record.GetString("iosSecretKey");
    settings.socialAppId = record.GetString("socialAppId");
    settings.androidAttributionToken = record.GetString("androidAttributionToken");
    settings.iosAttributionToken = record.GetString("iosAttributionToken");
    settings.editorIdfa = record.GetString("editorIdfa");
    // The member's own default is passed as the fallback, so the defaults for both flags are set
    // in the struct alone.
    settings.UseRemoteConfig = record.GetBool("UseRemoteConfig", settings.UseRemoteConfig);
    settings.UseQuorvaneAnalytics =
        record.GetBool("UseQuorvaneAnalytics", settings.UseQuorvaneAnalytics);
    return settings;
}

}  // namespace tether
