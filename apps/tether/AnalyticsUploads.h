#pragma once
// The upload side of the analytics client in a run: the HTTP client, and the gateway it talks to.
// By default that is a development collector started in-process on a free loopback port;
// --gateway URL points elsewhere and --gateway off uploads nothing (the files wait on disk).

#include <memory>
#include <string>

#include "Summary.h"
#include "collector/Collector.h"
#include "engine/Clocks.h"
#include "engine/http/CurlHttpClient.h"
#include "platform/MainLoop.h"

namespace tether {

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

    // After the simulated seconds: keeps the main loop and its clock going until no event file is
    // left or drainSeconds of real time have passed. The game itself does not move.
    void Drain(ManualClock& clock, MainLoop& mainLoop, double drainSeconds) const;
    // Events written, files uploaded, events the collector accepted, duplicates, files left.
    void AddTo(Summary& summary) const;

  private:
    std::unique_ptr<Collector> _collector;
    std::unique_ptr<CurlHttpClient> _http;
    std::string _gatewayUrlTemplate;
};

}  // namespace tether
