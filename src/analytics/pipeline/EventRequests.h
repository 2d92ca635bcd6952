#pragma once
// The event pipeline's front door: session parameters, the queue of events requested before the
// pipeline starts, and the capture of each request (the render worker builds the event from it).
// Handed, when made, the context it reads (clock, application services, user id, pipeline
// logger, and the session helper, which the first event makes) and the pipeline whose tracker it
// starts and feeds. Owned by the AnalyticsPipeline; QuorvaneAnalyticsManager's static operations
// forward to the current runtime's one. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/events/AnalyticParameters.h"
#include "analytics/events/AnalyticsValue.h"
#include "analytics/events/EventLine.h"
#include "analytics/events/EventName.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/storage/AnalyticsConfig.h"
#include "analytics/storage/AnalyticsContext.h"

namespace tether {

class AnalyticsPipeline;
namespace detail {
struct EventRequestValues;
}

class EventRequests {
  public:
    EventRequests(AnalyticsContext& context, AnalyticsPipeline& pipeline);
    ~EventRequests();
    EventRequests(const EventRequests&) = delete;
    EventRequests& operator=(const EventRequests&) = delete;

    // A key already present keeps its first value.
    void AddSessionParameters(const SessionParameters& parameters);
    void AddSessionParameter(AnalyticParameters key, std::optional<std::string> value);
    // Starts the pipeline once; later calls do nothing.
    void Init(const AnalyticsConfig& config);
    bool IsInitialized() const { return _isInitialized; }

    void TrackEvent(EventName name, const std::optional<AnalyticsDictionary>& data,
                    const std::optional<std::string>& eventType,
                    const std::optional<AnalyticsDictionary>& customVariables);
    void TrackEvent(const std::string& name, const std::optional<AnalyticsDictionary>& data,
                    const std::optional<std::string>& eventType,
                    const std::optional<AnalyticsDictionary>& customVariables);
    void TrackEvent(EventName name, const JsonText& data,
                    const std::optional<std::string>& eventType,
                    const std::optional<AnalyticsDictionary>& customVariables);
    void TrackCustomEvent(const std::string& name,
                          const std::optional<AnalyticsDictionary>& customVariables,
                          const std::optional<std::string>& eventType);

    const SessionParameters& AnalyticsParameters() const { return _analyticsParameters; }
    const std::vector<QueuedEvent>& QueuedEvents() const { return _queuedEvents; }

  private:
    // The call's values: the data as a dictionary or as a ready JSON text (or neither), and the
    // same for the custom variables; InternalTrackEvent adds the moment of the request.
    using Request = detail::EventRequestValues;
    void InternalTrackEvent(Request& request);
    void RefreshFixedFields();
    void Emit(const std::string& record);
    void OnAdvertisingId(const std::string& advertisingId, bool limitAdTracking);

    AnalyticsContext& _context;
    AnalyticsPipeline& _pipeline;

    bool _isInitialized = false;
    std::vector<QueuedEvent> _queuedEvents;
    SessionParameters _analyticsParameters;
    bool _parametersAdded = true;  // since the shared fields last read them
    // The first event asks the session helper for the advertising id (which makes the helper,
    // as the first event must); until it is known, records wait here in their compact form, in
    // order.
    bool _advertisingIdAsked = false;
    bool _advertisingIdKnown = false;
    std::vector<std::string> _awaitingAdvertisingId;
    // The shared fields of the last event; read again for every event, and handed on only when
    // one changed. The advertising fields are set once the id is known.
    EventFixedFields _fixedFields;
    bool _fixedFieldsSent = false;
    std::string _scratch;
    std::string _record;     // scratch
    std::string _dataJson;   // scratch: the data as the log line wrote it
    std::string _sessionId;  // scratch, so that its buffer is reused
    std::string _userId;     // scratch, so that its buffer is reused
    bool _userIdRead = false;
    std::uint64_t _userIdRevision = 0;  // of the preference store when the id was last read
    // A late answer for the advertising id finds this gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tether
