#pragma once
// One upload of event texts to the gateway. Main thread; the completion runs on the main loop.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analytics/storage/AnalyticsLogger.h"
#include "platform/Http.h"
#include "platform/MainLoop.h"

namespace tether {

enum class ServerEnvironment { Tech = 0, Staging = 1, Dev = 2 };

class AnalyticsApi {
  public:
    static constexpr const char* LOG_TAG = "Analytics - Sender";
    static constexpr const char* PATH = "/push-analytics";

    // http may be null: nothing is uploaded and every send fails (the files wait on disk).
    AnalyticsApi(IHttpClient* http, MainLoop& mainLoop, const AnalyticsLogger& logger,
                 const std::string& gatewayUrlTemplate);
    ~AnalyticsApi();
    AnalyticsApi(const AnalyticsApi&) = delete;
    AnalyticsApi& operator=(const AnalyticsApi&) = delete;

    // POSTs "[" + texts joined by "," + "]"; complete(true, status, "") once the gateway
    // accepted them, complete(false, status, error) otherwise (status 0 when no answer came).
    // Not called once this object is gone.
    using Completion = std::function<void(bool success, long status, const std::string& error)>;
    void SendEvents(std::span<const std::string> texts, Completion complete);
    // The upload URL: the template with its placeholder filled with "Tech", then the path.
    static std::string GatewayUrl(const std::string& urlTemplate);

  private:
    IHttpClient* _http;
    MainLoop& _mainLoop;
    const AnalyticsLogger& _logger;
    std::string _url;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tether
