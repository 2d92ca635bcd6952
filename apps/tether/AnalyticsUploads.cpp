/*
 * Settles where a run's analytics events are sent, drives the last uploads in real time and tells
 * what became of the events. Start fills the gateway template; an empty template is the sign that
 * nothing is uploaded, which Http() and AddTo read. Drain, AddTo and Undelivered work on the
 * AnalyticsRuntime they are handed, so the last two show the result of a drain only when called
 * after it.
 */
#include "AnalyticsUploads.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "StatusLine.h"

namespace tether {

namespace {

// --gateway takes the base URL or the whole upload URL; the pipeline adds the path itself.
std::string GatewayBase(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    std::string_view path = AnalyticsRuntime::UPLOAD_PATH;
    // The slashes go first, because a URL ending in "/push-analytics/" would not match the path
    // otherwise.
    if (url.ends_with(path)) url.erase(url.size() - path.size());
    return url;
}

}  // namespace

std::string AnalyticsUploads::Start(const std::string& gateway, MainLoop& mainLoop) {
    // Made before the "off" return, so that Client() has an object to refer to in that case too,
    // while Http() gives null because the template stays empty.
    _http = std::make_unique<CurlHttpClient>(
        mainLoop,
        HttpClientSettings{.maxConnectionsPerHost = AnalyticsRuntime::UPLOAD_CONNECTIONS});
    if (gateway == "off") return {};
    if (gateway.empty()) {
        _collector = std::make_unique<Collector>();
        std::string error;
        if (!_collector->Start(error)) return error;
        // Read after Start, since the free port is known only once the collector listens; a failed
        // start returns before the template is set.
        _gatewayUrlTemplate = _collector->BaseUrl();
    } else {
        // The template's placeholder is filled before the check, as it is before each upload.
        std::string probe = gateway;
        // Only the probe is filled in; the template kept below still holds its placeholder.
        if (auto at = probe.find("{0}"); at != std::string::npos) probe.replace(at, 3, "Tech");
        if (std::string error = CurlHttpClient::CheckUrl(probe); !error.empty())
            return "--gateway: " + error;
        _gatewayUrlTemplate = GatewayBase(gateway);
    }
    return {};
}

void AnalyticsUploads::Stop() {
    // The client goes first, so its transfers end while the collector can still answer. The
    // collector object itself stays, and AddTo can read its counts afterwards; Client() must not
    // be used any more.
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

LifecycleResult AnalyticsUploads::Drain(AnalyticsRuntime& analytics, ManualClock& clock,
                                        double drainSeconds, const DrainTime& time) const {
    double start = time.seconds();
    double clockAt = start;  // the real time the engine clock has been moved up to
    StatusLine status;
    // Moves the engine clock by the real time passed since the last move, and no further.
    auto follow = [&] {
        double now = time.seconds();
        // With 3 seconds allowed from a start at 100, a call at 100.4 advances the clock by 0.4
        // and returns 2.6; the next at 100.5 advances it by 0.1 and returns 2.5.
        if (now > clockAt) clock.Advance(now - clockAt);
        clockAt = now;
        return drainSeconds - (now - start);
    };
    // A person at the terminal sees why the drain waits (a short drain shows nothing).
    auto tell = [&](double left) {
        PipelineStats stats = analytics.Stats();
        // A recorded failure shows at once; without one the line waits until half a second has
        // gone, so with 3 seconds allowed until 2.5 are left.
        if (stats.lastFailure || drainSeconds - left >= 0.5)
            status.Show(StatusLine::DrainText(stats, left));
    };
    Deadline deadline{follow, [&](double seconds) {
                          if (!status.Enabled()) return time.wait(seconds);
                          // In slices, so that the next try's count-down moves.
                          for (double waited = 0.0; waited < seconds;) {
                              // A wait of 0.6 becomes slices of 0.25, 0.25 and 0.1; follow also
                              // keeps the engine clock moving between them.
                              double slice = std::min(0.25, seconds - waited);
                              tell(follow());
                              time.wait(slice);
                              waited += slice;
                          }
                      }};
    return analytics.Flush(deadline);
}

AnalyticsUploads::Outcome AnalyticsUploads::AddTo(Summary& summary,
                                                  const AnalyticsRuntime& analytics) const {
    Outcome outcome;
    outcome.uploading = !_gatewayUrlTemplate.empty();
    PipelineStats stats = analytics.Stats();
    // A pipeline that has not started adds no lines, and the outcome then carries nothing but the
    // uploading flag.
    if (!stats.started) return outcome;
    // This run's events and files first; those that earlier runs left apart, on a line of their
    // own; then what the collector took of either.
    outcome.eventsWritten = stats.eventsWritten;
    outcome.filesLeft = stats.ownFilesLeft;
    // The pipeline's filesLeft counts both kinds: 7 left, 2 of them this run's, makes 5 of earlier
    // runs.
    outcome.backlogFilesLeft = stats.filesLeft - stats.ownFilesLeft;
    outcome.eventsLost = stats.eventsLost;
    summary.Set("events written", "eventsWritten", stats.eventsWritten);
    summary.Set("events uploaded", "eventsUploaded", stats.eventsUploaded);
    summary.Set("files uploaded", "filesUploaded", stats.filesUploaded);
    summary.Set("files left", "filesLeft", outcome.filesLeft);
    summary.Set("events lost", "eventsLost", outcome.eventsLost);
    summary.Set("lines quarantined", "linesQuarantined", stats.linesQuarantined);
    nlohmann::json earlier{{"filesFound", stats.backlogFilesFound},
                           {"filesUploaded", stats.backlogFilesUploaded},
                           {"eventsUploaded", stats.backlogEventsUploaded},
                           {"filesLeft", outcome.backlogFilesLeft}};
    std::string text = stats.backlogFilesFound == 0
                           ? std::string("none found")
                           : std::to_string(stats.backlogFilesFound) + " found, " +
                                 std::to_string(stats.backlogFilesUploaded) + " uploaded (" +
                                 std::to_string(stats.backlogEventsUploaded) + " events), " +
                                 std::to_string(outcome.backlogFilesLeft) + " left";
    summary.SetJson("earlier runs' files", "earlierRuns", earlier.dump(), text);
    if (_collector) {
        CollectorStats collected = _collector->Stats();
        summary.Set("collector's events accepted", "eventsAccepted", collected.eventsAccepted);
        summary.Set("collector's duplicates", "duplicates", collected.duplicates);
    }
    return outcome;
}

std::string AnalyticsUploads::Undelivered(const AnalyticsRuntime& analytics) const {
    PipelineStats stats = analytics.Stats();
    if (!stats.started) return {};
    std::int64_t lost = stats.eventsLost;
    std::int64_t files = stats.ownFilesLeft;
    // Files of earlier runs do not count here. One lost event and two files read "1 event could
    // not be written to the data folder; 2 event files wait in" the folder "for a later run".
    if (lost == 0 && files == 0) return {};
    std::string what = "events of this run were not delivered to " +
                       AnalyticsRuntime::GatewayUrl(_gatewayUrlTemplate) + ":";
    if (lost > 0) {
        what += " " + std::to_string(lost) + (lost == 1 ? " event" : " events") +
                " could not be written to the data folder";
        if (files > 0) what += ";";
    }
    if (files > 0) {
        what += " " + std::to_string(files) +
                (files == 1 ? " event file waits" : " event files wait") + " in " + stats.folder +
                " for a later run";
    }
    return what;
}

}  // namespace tether
