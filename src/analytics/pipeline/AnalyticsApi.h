#pragma once
// One upload of event texts to the gateway. Main thread.

#include <functional>
#include <string>
#include <vector>

namespace tether {

enum class ServerEnvironment { Tech = 0, Staging = 1, Dev = 2 };

class AnalyticsApi {
  public:
    static constexpr const char* LOG_TAG = "Analytics - Sender";
    static constexpr const char* PATH = "/push-analytics";

    // POSTs "[" + texts joined by "," + "]"; complete(true) once the gateway accepted them.
    static void SendEvents(const std::vector<std::string>& texts,
                           std::function<void(bool)> complete);
    // The upload URL: the template with its placeholder filled with "Tech", then the path.
    static std::string GatewayUrl(const std::string& urlTemplate);
};

}  // namespace tether
