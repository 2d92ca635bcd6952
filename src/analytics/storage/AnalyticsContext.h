#pragma once
// The platform services of the analytics subsystem and the pieces of its bottom layer: the two
// loggers, the play counters, the user id and the session helper, each handed the services it
// uses when it is made. It is the first member of the analytics runtime (see
// front/AnalyticsRuntime.h); the layers above are handed what they need from it. Tests of this
// layer make a context of their own. Create and destroy on the main thread.

#include <memory>
#include <string>

#include "analytics/storage/AnalyticsLogger.h"
#include "analytics/storage/PlayCounters.h"
#include "analytics/storage/UserIdStore.h"
#include "platform/AppServices.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Prefs.h"

namespace tether {

class AnalyticsSessionHelper;

struct AnalyticsServices {
    const IClock* clock = nullptr;
    MainLoop* mainLoop = nullptr;
    Log* log = nullptr;
    IPreferenceStore* prefs = nullptr;
    IAppServices* app = nullptr;
    RuntimePlatform platform = RuntimePlatform::Android;
    // Needed once the event pipeline sends; may stay unset where nothing is uploaded.
    IHttpClient* http = nullptr;
    // The gateway's base URL; "{0}" is filled with the server environment's name.
    std::string gatewayUrlTemplate = "https://analytics-{0}.quorvane.example";
    // The host has told the user that the data folder cannot hold files: the event files' own
    // errors about it are not said again, until writing works.
    bool dataFolderProblemReported = false;
};

class AnalyticsContext {
  public:
    // Every service must be set.
    explicit AnalyticsContext(const AnalyticsServices& services);
    ~AnalyticsContext();
    AnalyticsContext(const AnalyticsContext&) = delete;
    AnalyticsContext& operator=(const AnalyticsContext&) = delete;

    const IClock& Clock() const { return *_services.clock; }
    MainLoop& Loop() const { return *_services.mainLoop; }
    Log& EngineLog() const { return *_services.log; }
    IPreferenceStore& Prefs() const { return *_services.prefs; }
    IAppServices& App() const { return *_services.app; }
    RuntimePlatform Platform() const { return _services.platform; }
    IHttpClient* Http() const { return _services.http; }
    const std::string& GatewayUrlTemplate() const { return _services.gatewayUrlTemplate; }
    bool DataFolderProblemReported() const { return _services.dataFolderProblemReported; }
    // The pipeline logger (product tag "AnalyticsLog").
    const AnalyticsLogger& Logger() const { return _logger; }
    AnalyticsLogger& Logger() { return _logger; }
    // The SDK logger (product tag "Lumafex").
    AnalyticsLogger& SdkLogger() { return _sdkLogger; }
    PlayCounters& Counters() { return _counters; }
    UserIdStore& UserIds() { return _userIds; }
    // Made and started on first use, as the game's first event or report needs it.
    AnalyticsSessionHelper& SessionHelper();

  private:
    // In dependency order; destroyed in reverse.
    AnalyticsServices _services;
    AnalyticsLogger _logger;
    AnalyticsLogger _sdkLogger;
    PlayCounters _counters;
    UserIdStore _userIds;
    std::unique_ptr<AnalyticsSessionHelper> _sessionHelper;
};

}  // namespace tether
