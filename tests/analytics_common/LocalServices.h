#pragma once
// The host services an analytics context is made from in tests and benches: fixed application
// settings and the services struct wired from what the caller owns. No test framework.

#include "analytics/storage/AnalyticsContext.h"
#include "engine/appservices/HostAppServices.h"

namespace tether::test {

inline AppServicesSettings FixedAppSettings() {
    AppServicesSettings settings;
    settings.packageIdentifier = "com.pelmora.tether";
    settings.version = "1.2.3";
    settings.dataFolder = "/tmp/tether-unused";
    settings.deviceModel = "TestPhone 7";
    settings.operatingSystem = "Android OS 13 / API-33";
    settings.localeCountry = "FR";
    settings.advertisingId = "38400000-8cf0-11bd-b23e-10b96e40000d";
    settings.adTrackingEnabled = true;
    return settings;
}

// The services an analytics context starts from; fixtures and benches that upload add the HTTP
// client and the gateway.
inline AnalyticsServices LocalServices(const IClock& clock, MainLoop& loop, Log& log,
                                       IPreferenceStore& prefs, IAppServices& app) {
    AnalyticsServices services;
    services.clock = &clock;
    services.mainLoop = &loop;
    services.log = &log;
    services.prefs = &prefs;
    services.app = &app;
    return services;
}

}  // namespace tether::test
