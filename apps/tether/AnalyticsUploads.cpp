#include "AnalyticsUploads.h"

#include <chrono>

#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/pipeline/TrackerObserver.h"

namespace tether {

namespace {

// --gateway takes the base URL or the whole upload URL; the pipeline adds the path itself.
std::string GatewayBase(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    std::string_view path = AnalyticsApi::PATH;
    if (url.ends_with(path)) url.erase(url.size() - path.size());
    return url;
}

}  // namespace

std::string AnalyticsUploads::Start(const std::string& gateway, MainLoop& mainLoop) {
    _http = std::make_unique<CurlHttpClient>(mainLoop);
    if (gateway == "off") return {};
    if (gateway.empty()) {
        _collector = std::make_unique<Collector>();
        std::string error;
        if (!_collector->Start(error)) return error;
        _gatewayUrlTemplate = _collector->BaseUrl();
    } else {
        // The template's placeholder is filled before the check, as it is before each upload.
        std::string probe = gateway;
        if (auto at = probe.find("{0}"); at != std::string::npos) probe.replace(at, 3, "Tech");
        if (std::string error = CurlHttpClient::CheckUrl(probe); !error.empty())
            return "--gateway: " + error;
        _gatewayUrlTemplate = GatewayBase(gateway);
    }
    return {};
}

void AnalyticsUploads::Stop() {
    _http.reset();
    if (_collector) _collector->Stop();
}

void AnalyticsUploads::Drain(ManualClock& clock, MainLoop& mainLoop, double drainSeconds) const {
    if (!QuorvaneAnalyticsManager::IsInitialized() || !Http()) return;
    TrackerObserver tracker(Tracker::Instance());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(drainSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        tracker.WaitForAppends(0.1);
        mainLoop.RunDue();
        if (tracker.FilesLeft() == 0 && tracker.UploadsInFlight() == 0) return;
        if (_http->InFlight() > 0) {
            _http->WaitUntilIdle(0.1);
            continue;
        }
        // Nothing on the wire: move the clock to the next task (the next pass, a retry date).
        double next = mainLoop.SecondsToNextTask();
        clock.Advance(next > 0.0 ? next : 0.1);
    }
}

void AnalyticsUploads::AddTo(Summary& summary) const {
    if (!QuorvaneAnalyticsManager::IsInitialized()) return;
    TrackerObserver tracker(Tracker::Instance());
    tracker.WaitForAppends();
    summary.Set("events written", tracker.EventsWritten());
    summary.Set("files uploaded", tracker.FilesUploaded());
    if (_collector) {
        CollectorStats stats = _collector->Stats();
        summary.Set("events accepted", stats.eventsAccepted);
        summary.Set("duplicates", stats.duplicates);
    }
    summary.Set("files left", static_cast<std::int64_t>(tracker.FilesLeft()));
}

}  // namespace tether
