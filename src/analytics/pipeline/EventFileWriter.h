#pragma once
// From event records to lines in event files, in three pieces with one job each: the record
// queue (the game's threads hand records to the render worker, compact), the renderer (a value
// handed in at the start: records to lines, with their log lines) and the event-file store
// (the files, their rotation and index, reads, deletes and syncs, on its file worker). The
// writer owns them, in that order, and runs the render worker: it takes what waits in the queue
// at each wake-up, renders it into batches and hands each to the store, which writes each file's
// share of a batch with one write(), so that rendering the next lines and the kernel's work on
// the last ones run side by side. A batch smaller than SUBMIT_BYTES waits a linger for more (at
// most 100 us of real time, and not at all while anyone waits for the records), so that a stream
// of events is written a file or more at a time.
//
// Threads: two workers, the render worker (made by Start) and the store's file worker. Push
// from any thread; Start, FinishPass, Read, Remove and Stop on the main thread; the callbacks
// run on the main loop. The writer adds no lock of its own: the queue and the store each have
// one (see RecordQueue.h and EventFileStore.h).
//
// The owner destroys the writer before the main loop; stopping it (or destroying it) writes out
// every record already pushed within a bound, drops the rest and syncs the current file: it
// waits no longer than the bound plus the one file operation in progress.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analytics/pipeline/EventFileStore.h"
#include "analytics/pipeline/RecordQueue.h"
#include "analytics/pipeline/RecordRenderer.h"

namespace tether {

class EventFileWriter {
  public:
    // A batch this large goes to the store at once, even within a burst; a smaller one waits a
    // linger for more (see RecordQueue::Take), so that a stream leaves in writes of a file or more
    // each.
    static constexpr std::size_t SUBMIT_BYTES = 64 * 1024;

    using ReadResult = EventFileStore::ReadResult;

    EventFileWriter(std::string folder, const IClock& clock, MainLoop& mainLoop,
                    const AnalyticsLogger& logger, Log& engineLog);
    ~EventFileWriter();
    EventFileWriter(const EventFileWriter&) = delete;
    EventFileWriter& operator=(const EventFileWriter&) = delete;

    // Names the first current file; on the file worker, creates the folder, lists the event
    // files left by earlier runs (oldest first), then posts ready to the main loop. Records are
    // rendered from now on, by `renderer`. Main thread; once.
    void Start(int maxEventsPerFile, RecordRenderer renderer, std::function<void()> ready);

    // How long destroying a writer that was not stopped waits for its records (real seconds).
    static constexpr double STOP_SECONDS = 5.0;
    // Writes out the records pushed so far for up to timeoutSeconds of real time, drops those
    // still waiting then (they count as lost), and ends the workers. No callback runs after it.
    // Whether everything was written. Main thread; once.
    bool Stop(double timeoutSeconds);

    // Copies the record into the queue; gives its sequence number (1, 2, ...). Any thread.
    std::uint64_t Push(std::string_view record) { return _queue.Push(record); }
    // Blocks until every record up to sequence has been handled (false after timeoutSeconds of
    // real time). For hosts and tests; never on a frame.
    bool WaitUntilHandled(std::uint64_t sequence, double timeoutSeconds) const {
        return _queue.WaitUntilHandled(sequence, timeoutSeconds);
    }
    // Blocks until no record or file operation waits and the workers are idle (false after
    // timeoutSeconds of real time). For hosts and tests; never on a frame.
    bool WaitUntilIdle(double timeoutSeconds) const;

    // See EventFileStore.
    std::shared_ptr<const std::vector<std::string>> FinishPass() { return _store.FinishPass(); }
    std::uint64_t FinishedVersion() const { return _store.FinishedVersion(); }
    void AssumeWritesFailing() { _store.AssumeWritesFailing(); }
    void SetMaxLineBytes(std::size_t bytes) { _store.SetMaxLineBytes(bytes); }
    void Read(const std::string& path, std::function<void(ReadResult)> done) {
        _store.Read(path, std::move(done));
    }
    void ReadAhead(const std::string& path) { _store.ReadAhead(path); }
    void Remove(const std::string& path, std::function<void(bool, const std::string&)> done) {
        _store.Remove(path, std::move(done));
    }
    // Runs task on the file worker after every read and delete asked for before it, and before
    // those asked for after it: for log lines that must keep their place among those of the
    // reads. The task must not use the writer.
    void RunInOrder(std::function<void()> task) { _store.AddTask(std::move(task)); }

    const std::string& Folder() const { return _store.Folder(); }
    std::string LastFilePath() const { return _store.LastFilePath(); }
    int EventNumberInFile() const { return _store.EventNumberInFile(); }
    std::int64_t EventsWritten() const { return _store.EventsWritten(); }
    std::int64_t LinesQuarantined() const { return _store.LinesQuarantined(); }
    // Events of this run that never reached the disk (a full disk, a folder that cannot take
    // files, a stop past its bound), and files this run wrote that are still there to be sent.
    std::int64_t EventsLost() const;
    std::size_t OwnFilesLeft() const { return _store.OwnFilesLeft(); }
    // Whether this run made the file (and it is still there).
    bool IsOwnFile(const std::string& path) const { return _store.IsOwnFile(path); }
    // Event files left by earlier runs that the start found.
    std::int64_t BacklogFilesFound() const { return _store.BacklogFilesFound(); }
    const std::string& QuarantinePath() const { return _store.QuarantinePath(); }
    // Finished files in the index plus the current one once it exists, plus one for records not
    // written yet.
    std::size_t FilesLeft() const;
    // Finished files in the index plus the current one once it exists.
    std::size_t FilesOnDisk() const { return _store.FilesOnDisk(); }
    // Records pushed and not handled yet.
    std::int64_t RecordsPending() const { return static_cast<std::int64_t>(_queue.Pending()); }
    // Of those, the events (a record of the shared fields is none).
    std::int64_t EventsPending() const {
        return static_cast<std::int64_t>(_queue.CountedPending());
    }
    // The lines of the files on disk, read on the calling thread. For a host at the end of a run.
    std::int64_t CountLinesOnDisk() const { return _store.CountLinesOnDisk(); }

  private:
    void RunRender(RecordRenderer renderer);

    RecordQueue _queue;
    EventFileStore _store;
    bool _stopped = false;  // main thread's
    std::jthread _renderWorker;
};

}  // namespace tether
