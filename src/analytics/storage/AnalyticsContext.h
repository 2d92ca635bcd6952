#pragma once
// The platform services of the analytics subsystem and the pieces of its bottom layer: the two
// loggers and the session helper. It is the first member of the analytics runtime (see
// front/AnalyticsRuntime.h), which owns the layers above it; those attach themselves here so
// that the static entry points the game calls can forward to them. Tests of a lower layer make
// a context (and that layer's owner) of their own. Create and destroy on the main thread;
// workers never call Current(): they are handed what they need when they start.

#include <memory>
#include <string>

#include "analytics/storage/AnalyticsLogger.h"
#include "platform/AppServices.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Prefs.h"

namespace tether {

class AnalyticsSessionHelper;
class AnalyticsPipeline;
class AnalyticsFront;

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
    // Becomes the current context; there is at most one at a time. Every service must be set.
    explicit AnalyticsContext(const AnalyticsServices& services);
    ~AnalyticsContext();
    AnalyticsContext(const AnalyticsContext&) = delete;
    AnalyticsContext& operator=(const AnalyticsContext&) = delete;

    static AnalyticsContext& Current();
    static bool Exists();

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
    // Made and started on first use, as the game's first event or report needs it.
    AnalyticsSessionHelper& SessionHelper();

    // The layers above, attached by their owners while they live (null otherwise).
    AnalyticsPipeline* Pipeline() const { return _pipeline; }
    AnalyticsFront* Front() const { return _front; }
    void Attach(AnalyticsPipeline* pipeline) { _pipeline = pipeline; }
    void Attach(AnalyticsFront* front) { _front = front; }

  private:
    // In dependency order; destroyed in reverse.
    AnalyticsServices _services;
    AnalyticsLogger _logger;
    AnalyticsLogger _sdkLogger;
    std::unique_ptr<AnalyticsSessionHelper> _sessionHelper;
    AnalyticsPipeline* _pipeline = nullptr;
    AnalyticsFront* _front = nullptr;
};

}  // namespace tether
