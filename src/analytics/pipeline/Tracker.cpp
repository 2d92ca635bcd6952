/*
 * Ties the event-file writer, upload queue, gateway client and send loop together and drives them
 * through start, flush and shutdown. Records go to the writer, and the send loop uploads the files
 * it leaves, starting from the callback Init hands to the writer. Flush and Shutdown run the main
 * loop themselves, because results are posted back to it. _started and _shutDown gate uploading,
 * so a Flush before Init or after Shutdown only waits for writes.
 */
#include "analytics/pipeline/Tracker.h"

#include <algorithm>

namespace tether {

namespace {

std::string Folder(const TrackerServices& services) {
    return services.dataFolder + "/" + Tracker::FOLDER_NAME + "/";
}

}  // namespace

Tracker::Tracker(const TrackerServices& services)
    : _services(services),
      _writer(Folder(services), *services.clock, *services.mainLoop, *services.logger,
              *services.engineLog),
      _api(services.http, *services.mainLoop, *services.logger, services.gatewayUrlTemplate),
      _sendLoop(_writer, _queue, _api, *services.clock, *services.mainLoop, *services.logger) {
    if (services.dataFolderProblemReported) _writer.AssumeWritesFailing();
}

Tracker::~Tracker() = default;

void Tracker::Init(const AnalyticsConfig& config) {
    if (_started) return;
    _started = true;
    // Copied out so that the callback holds the number itself and does not depend on config still
    // existing when it runs.
    int waitInterval = config.GetSenderWaitIntervalSeconds();
    _writer.SetMaxLineBytes(config.maxLineBytes);
    _writer.Start(config.GetMaxNumberOfEventsPerFile(),
                  RecordRenderer(*_services.logger, config.EnabledEvents()),
                  [this, waitInterval] { _sendLoop.Start(waitInterval); });
}

AppendTicket Tracker::TrackRecord(std::string_view record) {
    // The ticket points into this Tracker's writer, so it must not be waited on after the Tracker
    // is gone.
    return AppendTicket(&_writer, _writer.Push(record));
}

LifecycleResult Tracker::Flush(const Deadline& deadline) {
    MainLoop& loop = *_services.mainLoop;
    // On disk first, so that a pass finds every file the requests made. A request may still
    // wait on the main loop (for the advertising id), and a write may post its result there.
    for (;;) {
        bool ran = loop.RunDue() > 0;
        // Waits in slices of at most 0.1 s so that the main loop keeps running. A turn that ran a
        // task never ends the loop before the deadline, even with the writer idle, since the task
        // may have led to more work.
        bool idle = _writer.WaitUntilIdle(std::clamp(deadline.secondsLeft(), 0.0, 0.1));
        if ((!ran && idle) || deadline.secondsLeft() <= 0.0) break;
    }
    bool uploading = _started && !_shutDown && _services.http;
    if (!uploading || _writer.RecordsPending() > 0) return Left(uploading);
    _sendLoop.RetrieveAndSendEvents();
    for (double left = deadline.secondsLeft(); left > 0.0; left = deadline.secondsLeft()) {
        loop.RunDue();
        if (_writer.FilesOnDisk() == 0 && _sendLoop.UploadsInFlight() == 0 &&
            _writer.RecordsPending() == 0)
            break;
        // A read or delete still running posts its result soon: no waiting for a timer then.
        if (!_writer.WaitUntilIdle(std::min(0.1, left))) continue;
        if (loop.HasImmediateTasks()) continue;
        if (_sendLoop.UploadsInFlight() > 0) {
            loop.WaitForPost(std::min(0.1, left));
            continue;
        }
        // Nothing on the wire and nothing due: wait for the next pass or retry.
        double next = loop.SecondsToNextTask();
        // A negative next means no task is scheduled, so the rest of the time is used. With 5 s
        // left, a retry due in 12 s also waits 5 s, one due in 2 s waits 2 s.
        deadline.wait(next < 0.0 ? left : std::min(next, left));
    }
    return Left(uploading);
}

LifecycleResult Tracker::Shutdown(const Deadline& deadline) {
    if (_shutDown) return Left(false);
    // Must come before _shutDown is set, or Flush would take uploading as over and skip the send
    // pass.
    LifecycleResult flushed = Flush(deadline);
    _shutDown = true;
    _sendLoop.Stop();
    std::int64_t lostBefore = _writer.EventsLost();
    bool written = _writer.Stop(deadline.secondsLeft());
    LifecycleResult left = Left(false);
    // Only losses during Stop count here: 3 lost before and 5 after gives 2.
    left.eventsPending = _writer.EventsLost() - lostBefore;  // dropped
    left.uploadsInFlight = flushed.uploadsInFlight;
    // Left(false) ignores files still waiting, so done comes from the flush, which did count them
    // when uploading.
    left.done = flushed.done && written;
    return left;
}

LifecycleResult Tracker::Left(bool uploading) const {
    LifecycleResult left;
    left.eventsPending = _writer.EventsPending();
    left.filesLeft = static_cast<std::int64_t>(_writer.FilesOnDisk());
    left.eventsInFilesLeft = left.filesLeft > 0 ? _writer.CountLinesOnDisk() : 0;
    left.uploadsInFlight = _sendLoop.UploadsInFlight();
    left.folder = PersistenceFolder();
    // With two files left and nothing pending, this is true when not uploading and false when
    // uploading.
    left.done = left.eventsPending == 0 &&
                (!uploading || (left.filesLeft == 0 && left.uploadsInFlight == 0));
    return left;
}

PipelineStats Tracker::Stats() const {
    PipelineStats stats;
    stats.started = _started;
    stats.eventsWritten = _writer.EventsWritten();
    stats.eventsLost = _writer.EventsLost();
    stats.filesUploaded = _sendLoop.Uploaded(true).files;
    stats.eventsUploaded = _sendLoop.Uploaded(true).events;
    stats.backlogFilesFound = _writer.BacklogFilesFound();
    stats.backlogFilesUploaded = _sendLoop.Uploaded(false).files;
    stats.backlogEventsUploaded = _sendLoop.Uploaded(false).events;
    stats.linesQuarantined = _writer.LinesQuarantined();
    stats.filesLeft = static_cast<std::int64_t>(_writer.FilesOnDisk());
    stats.ownFilesLeft = static_cast<std::int64_t>(_writer.OwnFilesLeft());
    stats.uploadsInFlight = _sendLoop.UploadsInFlight();
    stats.folder = PersistenceFolder();
    if (const auto& failure = _sendLoop.LastFailure()) {
        // Turned from a point on the monotonic clock into seconds from now; a retry already due
        // gives 0, not a negative wait.
        stats.lastFailure = UploadFailure{
            failure->error, std::max(0.0, failure->nextTryAt - _services.clock->Monotonic())};
    }
    return stats;
}

}  // namespace tether
