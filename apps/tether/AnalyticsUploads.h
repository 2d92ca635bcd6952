#pragma once
// The upload side of the analytics client in a run: the HTTP client, and the gateway it talks to.
// By default that is a development collector started in-process on a free loopback port;
// --gateway URL points elsewhere and --gateway off uploads nothing (the files wait on disk).

#include <functional>
#include <memory>
#include <string>

#include "Summary.h"
#include "analytics/front/AnalyticsRuntime.h"
#include "collector/Collector.h"
#include "engine/Clocks.h"
#include "engine/http/CurlHttpClient.h"
#include "platform/MainLoop.h"

namespace tether {

// The real time a drain runs on: how many seconds have passed, and a wait of at most that many
// seconds. Tests hand in a time of their own; a run uses the steady clock.
struct DrainTime {
    std::function<double()> seconds;
    std::function<void(double)> wait;
    static DrainTime Real();
};

class AnalyticsUploads {
  public:
    // gateway: empty for the in-process collector, "off", or the gateway's base URL or upload URL
    // (".../push-analytics"). An error, or empty.
    std::string Start(const std::string& gateway, MainLoop& mainLoop);

    // What the analytics client sends through: null with --gateway off.
    IHttpClient* Http() const { return _gatewayUrlTemplate.empty() ? nullptr : _http.get(); }
    // The client itself, there in every case once started.
    CurlHttpClient& Client() const { return *_http; }
    // Ends the transfers and the collector; before the main loop goes.
    void Stop();
    const std::string& GatewayUrlTemplate() const { return _gatewayUrlTemplate; }
    // Null unless the run started its own collector.
    const Collector* InProcessCollector() const { return _collector.get(); }
    // The address of the in-process collector's live event view, or empty.
    std::string LiveViewUrl() const { return _collector ? _collector->BaseUrl() + "/" : ""; }

    // After the simulated seconds: the client's Flush, bounded by drainSeconds of real time:
    // every event on disk, then passes until no event file is left. The engine clock moves with
    // real time, never ahead of it, so retries keep their back-off; with nothing on the wire the
    // drain waits for the next task. The game itself does not move. What was left.
    LifecycleResult Drain(AnalyticsRuntime& analytics, ManualClock& clock, double drainSeconds,
                          const DrainTime& time = DrainTime::Real()) const;
    // What became of a run's events, for its last line.
    struct Outcome {
        bool uploading = false;  // false with --gateway off
        std::int64_t eventsWritten = 0;
        std::int64_t filesLeft = 0;         // of this run
        std::int64_t backlogFilesLeft = 0;  // of earlier runs
        std::int64_t eventsLost = 0;
    };
    // This run's events written and uploaded, its files uploaded and left, events lost, lines
    // quarantined; then, apart, the files earlier runs left (found, uploaded, left); and what
    // the run's own collector accepted of either.
    Outcome AddTo(Summary& summary, const AnalyticsRuntime& analytics) const;
    // Whether --gateway named a gateway (not the in-process collector, not off).
    bool NamedGateway() const { return !_collector && !_gatewayUrlTemplate.empty(); }
    // Empty when every event of this run was delivered; else what was not.
    std::string Undelivered(const AnalyticsRuntime& analytics) const;

  private:
    std::unique_ptr<Collector> _collector;
    std::unique_ptr<CurlHttpClient> _http;
    std::string _gatewayUrlTemplate;
};

}  // namespace tether
