#pragma once
// One analytics event: the top-level fields in their fixed order, plus optional ready JSON
// texts for its data and its custom variables. Built on the main thread; a finished event is a
// plain value that any thread may serialise.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analytics/events/AnalyticParameters.h"
#include "analytics/events/AnalyticsValue.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"

namespace tether {

class AnalyticsSessionHelper;
class UserIdStore;

// What an event is made from beside the caller's values: the clock (its date), the device and
// application (its shared fields), the user id and the session helper (the advertising id).
struct EventInputs {
    const IClock& clock;
    IAppServices& app;
    UserIdStore& userIds;
    AnalyticsSessionHelper& session;
};

class Event {
  public:
    using Completion = std::function<void(Event)>;

    // Builds the event and hands it to complete once the advertising id is known: at once when
    // this run already has it, else later, from the main loop.
    static void Create(const EventInputs& inputs, const std::string& name,
                       const SessionParameters& parameters, std::optional<std::string> dataJson,
                       std::optional<std::string> customVariablesJson,
                       const std::optional<std::string>& type, const std::string& sessionId,
                       std::int32_t sessionLength, std::int32_t sessionCount, Completion complete);

    std::string ToJson() const;
    const std::string& GetName() const { return _name; }
    // A short description for log lines.
    std::string ToString() const;
    const AnalyticsDictionary& Values() const { return _values; }

    static std::string GetConnectivity(NetworkReachability reachability);
    // "yyyy-MM-ddTHH:mm:ss.fffZ"
    static std::string FormatCreatedAt(WallTime utc);

  private:
    AnalyticsDictionary _values;
    std::string _name;
    std::optional<std::string> _jsonData;
    std::optional<std::string> _customVariablesData;
};

}  // namespace tether
