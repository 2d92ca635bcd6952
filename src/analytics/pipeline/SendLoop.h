#pragma once
// The send loop: every few seconds a pass finishes the current event file, takes every finished
// file whose upload state allows it, and uploads them, oldest first, with a few uploads in
// flight at once; each file is deleted once the gateway accepted it, and a failed one waits its
// back-off. While the gateway is failing, one upload at a time probes it (GatewayHealth) and the
// others wait their turn. All of it runs on the main loop and does no file I/O there: the
// event-file writer reads and deletes on its worker and posts the results back.
//
// Main thread only. Everything it needs is handed in; it must be destroyed before the main loop,
// the writer and the HTTP client.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/pipeline/EventFileWriter.h"
#include "analytics/pipeline/GatewayHealth.h"
#include "analytics/pipeline/UploadQueue.h"
#include "analytics/pipeline/detail/TrackerLogTag.h"
#include "analytics/storage/AnalyticsLogger.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"

namespace tether {

class SendLoop {
  public:
    // Reads and uploads running at once. The rest of a pass waits its turn, oldest first, so
    // memory does not grow with the number of files waiting. Uploads start oldest first; those in
    // flight together may reach the gateway in either order when the HTTP client gives the host
    // as many connections, as the pipeline's clients do.
    static constexpr int MAX_UPLOADS_IN_FLIGHT = 4;

    SendLoop(EventFileWriter& writer, UploadQueue& queue, AnalyticsApi& api, const IClock& clock,
             MainLoop& mainLoop, const AnalyticsLogger& logger);
    ~SendLoop();
    SendLoop(const SendLoop&) = delete;
    SendLoop& operator=(const SendLoop&) = delete;

    // The first pass at once, then one pass every waitIntervalSeconds.
    void Start(int waitIntervalSeconds);
    // One pass (the loop runs it; exposed for hosts that drive it by hand).
    void RetrieveAndSendEvents();
    // No pass or upload starts from now on, and no answer is looked at: the files of uploads in
    // flight stay on disk for the next run.
    void Stop();

    // The last upload that failed, while the gateway has taken none since: for a host's status.
    struct Failure {
        std::string error;     // as the HTTP client gave it
        double nextTryAt = 0;  // monotonic seconds: the gateway's next probe, or the file's retry
    };
    const std::optional<Failure>& LastFailure() const { return _lastFailure; }

    int UploadsInFlight() const { return _inFlight; }
    // Passes run so far.
    std::int64_t Passes() const { return _passes; }
    // Delivered, of this run's own files (ownRun) or of those left by earlier runs.
    struct Delivered {
        std::int64_t files = 0;
        std::int64_t events = 0;
    };
    const Delivered& Uploaded(bool ownRun) const { return _uploaded[ownRun ? 1 : 0]; }
    std::int64_t FilesUploaded() const { return _uploaded[0].files + _uploaded[1].files; }
    std::int64_t EventsUploaded() const { return _uploaded[0].events + _uploaded[1].events; }

  private:
    // The files of the writer's list, in its order: their names in one buffer, with the key the
    // upload queue finds each by. Made again only when the list changes, so that a pass over a
    // backlog that waits reads no path. Never changed once made: the writer's worker names the
    // files a pass leaves alone from it.
    struct PassFiles {
        std::string folder;  // of the first file, with its last '/'
        // Each file's name, or its whole path when it lies elsewhere than folder.
        std::string texts;
        std::vector<std::uint32_t> ends;  // of each text
        std::vector<bool> elsewhere;
        std::vector<UploadQueue::FileKey> keys;  // their names point into texts

        // Fills an empty one (it must not move afterwards: the keys point into it).
        void Fill(const std::vector<std::string>& list);
        std::string Path(std::size_t i) const;
    };
    // Files taken by one pass and waiting for a slot, oldest first.
    struct WaitingFiles {
        std::int64_t pass = 0;
        std::shared_ptr<const PassFiles> files;
        std::vector<std::uint32_t> indexes;
        std::size_t next = 0;
    };
    void SchedulePass(double delaySeconds);
    // Has the lines of the files from..to of the pass (all left alone) written in order, after
    // everything asked of the writer so far.
    void LogSkipped(std::size_t from, std::size_t to);
    void Pump();
    // Has the writer read the files next in line while the uploads in flight run, so that a slot
    // that frees finds its file's lines in memory.
    void ReadAhead();
    void OnRead(const std::string& path, EventFileWriter::ReadResult result);
    // A file on its way up, in one part or, after a 413, in smaller ones sent one after another.
    struct Upload {
        std::string path;
        std::vector<std::string> lines;
        std::size_t accepted = 0;  // leading lines the gateway has taken
        std::size_t partEnd = 0;   // end of the part on the wire
        bool ownRun = false;       // this run made the file
    };

    void SendAndDeleteFiles(std::vector<std::string> lines, const std::string& path);
    void SendPart(const std::shared_ptr<Upload>& upload);
    void OnSent(const std::shared_ptr<Upload>& upload, bool success, long status,
                const std::string& error);
    // While the gateway is failing, wakes the loop when the next probe may go.
    void ScheduleProbe();
    // Deletes a file that needs no more sending; a delete that fails is tried again every pass.
    void Delete(const std::string& path);
    void OnRemoved(const std::string& path, bool removed, const std::string& error);
    void Done();
    void Log(const std::string& message) const { _logger.Write(detail::TRACKER_LOG_TAG, message); }

    EventFileWriter& _writer;
    UploadQueue& _queue;
    AnalyticsApi& _api;
    const IClock& _clock;
    MainLoop& _mainLoop;
    const AnalyticsLogger& _logger;
    int _waitIntervalSeconds = 5;
    TaskId _nextPass = 0;
    TaskId _probeWake = 0;
    GatewayHealth _health;
    std::optional<Failure> _lastFailure;
    std::shared_ptr<const PassFiles> _files;  // of the last pass
    std::uint64_t _filesVersion = 0;          // the writer's version of the list they came from
    std::vector<SendDecision> _decisions;     // of the pass under way, kept for its memory
    std::deque<WaitingFiles> _waiting;        // none of them empty
    std::size_t _readAhead = 0;               // the first files of _waiting the writer read ahead
    // Delivered files whose delete failed: never sent again in this run, deleted again each pass.
    std::vector<std::string> _undeleted;
    int _inFlight = 0;
    std::int64_t _passes = 0;
    Delivered _uploaded[2];  // earlier runs' files, this run's
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tether
