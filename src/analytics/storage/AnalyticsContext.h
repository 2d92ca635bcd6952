#pragma once
// The platform services of the analytics subsystem, set up once by the host before the first
// report. The analytics helpers are static classes and single instances created on first use;
// they reach the engine only through the current context, and the instances they create end with
// it (tests make a fresh context per case). Create and destroy on the main thread, while no
// analytics worker runs; Current() may be called from any thread while the context lives.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/storage/AnalyticsLogger.h"
#include "platform/AppServices.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Prefs.h"

namespace tether {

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
};

class AnalyticsContext {
  public:
    // Becomes the current context; there is at most one at a time. Every service must be set.
    explicit AnalyticsContext(const AnalyticsServices& services);
    // Ends the single instances made under this context (in reverse order of creation).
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
    // The pipeline logger (product tag "AnalyticsLog").
    const AnalyticsLogger& Logger() const { return _logger; }
    AnalyticsLogger& Logger() { return _logger; }

    // Registers the end of a single instance or of shared static state made under this context.
    void AtEnd(std::function<void()> end);

  private:
    AnalyticsServices _services;
    AnalyticsLogger _logger;
    std::mutex _mutex;
    std::vector<std::function<void()>> _ends;
};

}  // namespace tether
