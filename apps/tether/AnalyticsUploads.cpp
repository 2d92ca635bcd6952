#include "AnalyticsUploads.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/pipeline/SendLoop.h"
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
    _http = std::make_unique<CurlHttpClient>(
        mainLoop, HttpClientSettings{.maxConnectionsPerHost = SendLoop::MAX_UPLOADS_IN_FLIGHT});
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

DrainTime DrainTime::Real() {
    auto start = std::chrono::steady_clock::now();
    return {
        [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }};
}

void AnalyticsUploads::Drain(ManualClock& clock, MainLoop& mainLoop, double drainSeconds,
                             const DrainTime& time) const {
    if (!QuorvaneAnalyticsManager::IsInitialized() || !Http()) return;
    Tracker& tracker = Tracker::Instance();
    TrackerObserver observer(tracker);
    double start = time.seconds();
    double clockAt = start;  // the real time the engine clock has been moved up to
    // Moves the engine clock by the real time passed since the last move, and no further.
    auto follow = [&] {
        double now = time.seconds();
        if (now > clockAt) clock.Advance(now - clockAt);
        clockAt = now;
        return now - start;
    };
    // What the game wrote since the last pass goes now, not at the next turn of the loop.
    observer.WaitForAppends(1.0);
    tracker.RetrieveAndSendEvents();
    for (double elapsed = 0.0; elapsed < drainSeconds; elapsed = follow()) {
        mainLoop.RunDue();
        if (observer.FilesLeft() == 0 && observer.UploadsInFlight() == 0) return;
        // A read or delete still running posts its result soon: no waiting for a timer then.
        if (!observer.WaitForAppends(0.1)) continue;
        if (_http->InFlight() > 0) {
            _http->WaitUntilIdle(0.1);
            continue;
        }
        if (mainLoop.HasImmediateTasks()) continue;
        // Nothing on the wire and nothing due: wait in real time for the next pass or retry.
        double next = mainLoop.SecondsToNextTask();
        double left = drainSeconds - elapsed;
        time.wait(next < 0.0 ? left : std::min(next, left));
    }
}

AnalyticsUploads::Outcome AnalyticsUploads::AddTo(Summary& summary) const {
    Outcome outcome;
    outcome.uploading = !_gatewayUrlTemplate.empty();
    if (!QuorvaneAnalyticsManager::IsInitialized()) return outcome;
    TrackerObserver tracker(Tracker::Instance());
    tracker.WaitForAppends();
    summary.Set("events written", "eventsWritten", tracker.EventsWritten());
    summary.Set("files uploaded", "filesUploaded", tracker.FilesUploaded());
    if (_collector) {
        CollectorStats stats = _collector->Stats();
        summary.Set("events accepted", "eventsAccepted", stats.eventsAccepted);
        summary.Set("duplicates", "duplicates", stats.duplicates);
    }
    outcome.eventsWritten = tracker.EventsWritten();
    outcome.filesLeft = static_cast<std::int64_t>(tracker.FilesLeft());
    outcome.eventsLost = tracker.EventsLost();
    summary.Set("files left", "filesLeft", outcome.filesLeft);
    summary.Set("lines quarantined", "linesQuarantined", tracker.LinesQuarantined());
    summary.Set("events lost", "eventsLost", outcome.eventsLost);
    return outcome;
}

std::string AnalyticsUploads::Undelivered() const {
    if (!QuorvaneAnalyticsManager::IsInitialized()) return {};
    TrackerObserver tracker(Tracker::Instance());
    tracker.WaitForAppends();
    std::int64_t lost = tracker.EventsLost();
    std::size_t files = tracker.OwnFilesLeft();
    if (lost == 0 && files == 0) return {};
    std::string what = "events of this run were not delivered to " +
                       AnalyticsApi::GatewayUrl(_gatewayUrlTemplate) + ":";
    if (lost > 0) {
        what += " " + std::to_string(lost) + (lost == 1 ? " event" : " events") +
                " could not be written to the data folder";
        if (files > 0) what += ";";
    }
    if (files > 0) {
        what += " " + std::to_string(files) + (files == 1 ? " event file waits" : " event files wait") +
                " in " + Tracker::Instance().PersistenceFolder() + " for a later run";
    }
    return what;
}

}  // namespace tether
