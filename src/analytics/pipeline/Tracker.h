#pragma once
// The event pipeline's back half: the event-file writer (appends, rotation, syncs, the index of
// finished files), the upload queue (per-file states and back-off) and the send loop that ties
// them to the gateway. Event requests arrive as compact records ("Create event" is logged by the
// manager at the request); the writer's renderer, made here at Init, makes each into its event
// line, in the order of the requests, and its "Track event" lines are logged as it is rendered
// and as it is appended.
//
// Threads: every method on the main thread; rendering runs on the writer's render worker (see
// EventFileWriter.h). Test hooks live in TrackerObserver, not here.
//
// Owned by the AnalyticsPipeline, made on first use and handed its services there; Instance()
// forwards to the current runtime's one. Ending it writes out every event already handed to it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/pipeline/EventFileWriter.h"
#include "analytics/pipeline/Lifecycle.h"
#include "analytics/pipeline/SendLoop.h"
#include "analytics/pipeline/UploadQueue.h"
#include "analytics/storage/AnalyticsConfig.h"
#include "platform/Http.h"

namespace tether {

// What the pipeline works with; every worker gets its share of it when it starts.
struct TrackerServices {
    const IClock* clock = nullptr;
    MainLoop* mainLoop = nullptr;
    Log* engineLog = nullptr;
    const AnalyticsLogger* logger = nullptr;
    IHttpClient* http = nullptr;  // null: nothing is uploaded
    std::string gatewayUrlTemplate;
    std::string dataFolder;                  // the application's persistent data folder
    bool dataFolderProblemReported = false;  // the host said already that it cannot hold files
};

// Completes once its event is on disk or was dropped. Waiting is for hosts and tests; holding
// one costs nothing.
class AppendTicket {
  public:
    AppendTicket() = default;
    AppendTicket(const EventFileWriter* writer, std::uint64_t sequence)
        : _writer(writer), _sequence(sequence) {}
    bool Wait(double timeoutSeconds = 30.0) const {
        return !_writer || _writer->WaitUntilHandled(_sequence, timeoutSeconds);
    }

  private:
    const EventFileWriter* _writer = nullptr;
    std::uint64_t _sequence = 0;
};

class Tracker {
  public:
    static constexpr const char* FOLDER_NAME = "QuorvaneAnalyticsSDK";

    static Tracker& Instance();
    explicit Tracker(const TrackerServices& services);
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Starts the writer, then the send loop; its first pass runs once the writer has looked for
    // files left by earlier runs.
    void Init(const AnalyticsConfig& config);
    // A record in its compact form, made on the main thread: an event request (the worker
    // creates the event), or the shared fields of the events that follow.
    AppendTicket TrackRecord(std::string_view record);
    // One pass of the send loop (the loop runs it; exposed for hosts that drive it by hand).
    void RetrieveAndSendEvents() { _sendLoop.RetrieveAndSendEvents(); }

    // The data folder followed by "/QuorvaneAnalyticsSDK/".
    const std::string& PersistenceFolder() const { return _writer.Folder(); }

    // Blocks until every event requested so far is on disk and, when there is a gateway, every
    // event file is uploaded, or the deadline comes; runs the main loop meanwhile. Main thread,
    // outside a frame.
    LifecycleResult Flush(const Deadline& deadline);
    // Flush, then no pass, upload or write starts again: what is not on disk by the deadline is
    // dropped, and the files left stay for the next run. Once.
    LifecycleResult Shutdown(const Deadline& deadline);
    PipelineStats Stats() const;

  private:
    friend class TrackerObserver;

    LifecycleResult Left(bool uploading) const;

    TrackerServices _services;
    bool _started = false;
    bool _shutDown = false;

    // In dependency order: the send loop uses the others.
    UploadQueue _queue;
    EventFileWriter _writer;
    AnalyticsApi _api;
    SendLoop _sendLoop;
};

}  // namespace tether
