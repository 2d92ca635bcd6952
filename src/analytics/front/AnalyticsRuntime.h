#pragma once
// The analytics client of one run: everything it keeps, as members in dependency order, made
// from the host's services and destroyed in reverse (front, then pipeline, then the context with
// its loggers, counters, user id and session helper), with no callbacks at its end. Each piece is
// handed what it uses when it is made. The static entry points that the game and its scene data
// call (Lumafex, AnalyticsManager, QuorvaneAnalyticsManager, Tracker::Instance,
// AnalyticsSessionHelper::DefaultHelper, AnalyticsStorageHelper, AnalyticsUserIdHelper,
// LumafexLogger, LumafexBehaviour::Instance) forward to the current one, from Forwards.cpp, the
// only place that reads it. One at a time; create and destroy on the main thread. Flush and
// Shutdown bound every wait at its end; destroying it without a Shutdown waits a few seconds at
// most for events not written.
//
// Where the pieces live: storage/ (context, loggers, counters, user id, session), events/ (the
// event and its line), pipeline/ (the event requests and the tracker: event-file writer, upload
// queue, send loop), front/ (the reports' dispatcher, providers, start-up object, diagnostics
// screen, and the forwards).

#include <filesystem>

#include "analytics/front/AnalyticsFront.h"
#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/pipeline/AnalyticsPipeline.h"
#include "analytics/pipeline/Lifecycle.h"
#include "analytics/pipeline/SendLoop.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/storage/AnalyticsContext.h"

namespace tether {

class AnalyticsRuntime {
  public:
    // Becomes the current runtime.
    explicit AnalyticsRuntime(const AnalyticsServices& services);
    ~AnalyticsRuntime();
    AnalyticsRuntime(const AnalyticsRuntime&) = delete;
    AnalyticsRuntime& operator=(const AnalyticsRuntime&) = delete;

    // Connections per host an HTTP client needs for the uploads that may run at once.
    static constexpr int UPLOAD_CONNECTIONS = SendLoop::MAX_UPLOADS_IN_FLIGHT;
    // The path the uploads go to, below the gateway's base URL.
    static constexpr const char* UPLOAD_PATH = AnalyticsApi::PATH;
    // The upload URL for a gateway's URL template ("{0}" filled with the server environment).
    static std::string GatewayUrl(const std::string& urlTemplate) {
        return AnalyticsApi::GatewayUrl(urlTemplate);
    }
    // Where the client keeps its event files in a data folder.
    static std::filesystem::path EventFolder(const std::filesystem::path& dataFolder) {
        return dataFolder / Tracker::FOLDER_NAME;
    }

    // Blocks until every event requested so far is on disk and, when there is a gateway, every
    // event file is uploaded, or the deadline comes, running the main loop meanwhile; says what
    // was left. Main thread, outside a frame.
    LifecycleResult Flush(const Deadline& deadline) {
        Tracker* tracker = _pipeline.FindTracker();
        return tracker ? tracker->Flush(deadline) : LifecycleResult{};
    }
    // Flush, then the client stops for good: nothing is uploaded or written after it, what was
    // not on disk by the deadline is dropped, and the files left wait for the next run.
    LifecycleResult Shutdown(const Deadline& deadline) {
        Tracker* tracker = _pipeline.FindTracker();
        return tracker ? tracker->Shutdown(deadline) : LifecycleResult{};
    }
    // The event pipeline's counters; all zero before it was used.
    PipelineStats Stats() const {
        Tracker* tracker = _pipeline.FindTracker();
        return tracker ? tracker->Stats() : PipelineStats{};
    }

    AnalyticsContext& Context() { return _context; }
    AnalyticsPipeline& Pipeline() { return _pipeline; }
    AnalyticsFront& Front() { return _front; }

  private:
    // Forwards.cpp keeps the current runtime.
    static void MakeCurrent(AnalyticsRuntime* runtime, AnalyticsRuntime* expected);

    AnalyticsContext _context;
    AnalyticsPipeline _pipeline;
    AnalyticsFront _front;
};

}  // namespace tether
