#pragma once
// The event files on disk. A render worker takes the records waiting at each wake-up and renders
// them into lines; a file worker writes each file's share of those lines with one write(), so
// that rendering the next lines and the kernel's work on the last ones run side by side. A file
// takes one event more than the per-file limit before the next one starts. A file that stops
// being current is closed at once and synced to the device on a third worker, so appends never
// wait for the disk. The writer keeps an index of finished files (its own rotations, plus one
// listing at start for files left by earlier runs), so the send loop never lists the folder;
// reading and deleting finished files run on the file worker too, with their results posted to
// the main loop.
//
// Threads: Push from any thread; Start, FinishPass, Read and Remove on the main thread; the
// callbacks run on the main loop. _fileMutex guards which file is current, its count, the index,
// the names in use and the counters, and is never held across a file operation; the open file is
// the file worker's alone. _queueMutex guards the waiting records, the rendered lines and the
// tasks.
//
// The owner destroys the writer before the main loop; stopping it (or destroying it) writes out
// every record already pushed within a bound, drops the rest and syncs the current file: it
// waits no longer than the bound plus the one file operation in progress.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analytics/pipeline/EventFileReader.h"
#include "analytics/storage/AnalyticsLogger.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace tether {

class EventFileWriter {
  public:
    static constexpr const char* LOG_TAG = "Analytics - Tracker";
    // Lines written with one write() at most; bounds a rendered batch in a burst.
    static constexpr std::size_t MAX_BATCH_BYTES = 256 * 1024;
    // Rendered batches waiting for the file worker before the render worker waits too: bounds
    // the memory of a burst that outruns the disk (the records wait, compact, instead).
    static constexpr std::size_t MAX_BATCHES_WAITING = 4;

    // Renders one record and appends its line (no line feed) to `lines`; false, with nothing
    // appended, when the record makes no line (a dropped event, a change of settings). Runs on
    // the render worker only.
    using RenderLine = std::function<bool(std::string_view record, std::string& lines)>;

    using ReadResult = EventFileReader::Result;

    EventFileWriter(std::string folder, const IClock& clock, MainLoop& mainLoop,
                    const AnalyticsLogger& logger, Log& engineLog, RenderLine render);
    ~EventFileWriter();
    EventFileWriter(const EventFileWriter&) = delete;
    EventFileWriter& operator=(const EventFileWriter&) = delete;

    // On the worker: creates the folder, lists the event files left by earlier runs (oldest
    // first) and names the first current file; then posts ready to the main loop.
    void Start(int maxEventsPerFile, std::function<void()> ready);

    // How long destroying a writer that was not stopped waits for its records (real seconds).
    static constexpr double STOP_SECONDS = 5.0;
    // Writes out the records pushed so far for up to timeoutSeconds of real time, drops those
    // still waiting then (they count as lost), and ends the workers. No callback runs after it.
    // Whether everything was written. Main thread; once.
    bool Stop(double timeoutSeconds);

    // Copies the record into the queue; gives its sequence number (1, 2, ...). Any thread.
    std::uint64_t Push(std::string_view record);
    // Blocks until every record up to sequence has been handled (false after timeoutSeconds of
    // real time). For hosts and tests; never on a frame.
    bool WaitUntilHandled(std::uint64_t sequence, double timeoutSeconds) const;
    // Blocks until no record or task waits and the worker is idle (false after timeoutSeconds of
    // real time). For hosts and tests; never on a frame.
    bool WaitUntilIdle(double timeoutSeconds) const;

    // At the start of a pass: when any event file exists, the current one is finished so that
    // events from now on go to a new file. Gives the finished files' paths, oldest first.
    // The list is shared until the index changes, so a pass over a long backlog copies nothing.
    std::shared_ptr<const std::vector<std::string>> FinishPass();
    // Before Start: the folder is known not to take files and the user was told; its errors are
    // not said again until a write works.
    void AssumeWritesFailing() {
        std::lock_guard lock(_fileMutex);
        _writesFailing = true;
    }
    // Before Start: the longest line a file may send (longer ones are quarantined).
    void SetMaxLineBytes(std::size_t bytes) { _reader.SetMaxLineBytes(bytes); }
    // Reads a finished file on the worker, moving the lines that may not be sent to the
    // quarantine file; done gets the others on the main loop.
    void Read(const std::string& path, std::function<void(ReadResult)> done);
    // Deletes a finished file on the worker (it leaves the index at once); done gets whether it
    // is gone, and the error when not, on the main loop.
    void Remove(const std::string& path, std::function<void(bool, const std::string&)> done);
    // Runs task on the file worker after every read and delete asked for before it, and before
    // those asked for after it: for log lines that must keep their place among those of the
    // reads. The task must not use the writer.
    void RunInOrder(std::function<void()> task) { AddTask(std::move(task)); }

    // The folder, ending with "/".
    const std::string& Folder() const { return _folder; }
    std::string LastFilePath() const;
    int EventNumberInFile() const;
    std::int64_t EventsWritten() const;
    std::int64_t LinesQuarantined() const { return _reader.LinesQuarantined(); }
    // Events of this run that never reached the disk (a full disk, a folder that cannot take
    // files), and files this run wrote that are still there to be sent.
    std::int64_t EventsLost() const;
    std::size_t OwnFilesLeft() const;
    // Whether this run made the file (and it is still there).
    bool IsOwnFile(const std::string& path) const;
    // Event files left by earlier runs that the start found.
    std::int64_t BacklogFilesFound() const;
    const std::string& QuarantinePath() const { return _reader.QuarantinePath(); }
    // Finished files in the index plus the current one once it exists, plus one for records not
    // written yet.
    std::size_t FilesLeft() const;
    // Finished files in the index plus the current one once it exists.
    std::size_t FilesOnDisk() const;
    // Records pushed and not handled yet.
    std::int64_t RecordsPending() const;
    // The lines of the files on disk, read on the calling thread. For a host at the end of a run.
    std::int64_t CountLinesOnDisk() const;

  private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };

    // Rendered lines, their ends, and the number of records they came from (a record may make
    // no line).
    struct Batch {
        std::string bytes;
        std::vector<std::size_t> ends;
        std::uint64_t records = 0;
        std::uint64_t dropped = 0;  // of those, dropped by a stop past its bound
    };
    // A task, or a batch to write when task is empty.
    struct FileWork {
        std::function<void()> task;
        Batch batch;
    };

    void RunRender();
    void Render(std::vector<Chunk>& chunks);
    void SubmitBatch(Batch& batch);
    void RunFiles();
    void AddTask(std::function<void()> task);
    void RunStart(int maxEventsPerFile, WallTime startedAt);
    // A file's share of a batch: the lines from begin to end.
    struct Segment {
        std::string path;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t lines = 0;
    };

    void WriteLines(const std::string& batch, const std::vector<std::size_t>& ends);
    // The next file is named after `at` (default: now); logged: its log line is written already.
    // Caller holds _fileMutex.
    void Rotate(std::optional<WallTime> at = std::nullopt, bool logged = false);
    std::string NextFilePath(WallTime at);        // caller holds _fileMutex
    void WriteError(const std::string& message);  // caller holds _fileMutex
    // The file worker's own, with no lock held.
    void WriteSegment(const std::string& path, std::string_view bytes, std::size_t lines);
    bool OpenFile(const std::string& path);
    void CloseOpenFile();
    void CloseIfFinished();
    void RunSyncs();
    void Log(const std::string& message) const { _logger.Write(LOG_TAG, message); }

    const std::string _folder;
    const IClock& _clock;
    MainLoop& _mainLoop;
    const AnalyticsLogger& _logger;
    tether::Log& _engineLog;
    RenderLine _render;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    EventFileReader _reader;  // the file worker's

    mutable std::mutex _fileMutex;
    int _maxEventsPerFile = 50;
    std::string _lastFilePath;
    int _eventNumberInFile = 0;
    bool _currentExists = false;  // lines have gone to the current file (it exists, or is made now)
    std::int64_t _lastFileSecond = 0;
    std::vector<std::string> _finished;                               // oldest first
    std::shared_ptr<const std::vector<std::string>> _finishedShared;  // null once _finished changes
    std::set<std::string> _namesInUse;
    std::int64_t _eventsWritten = 0;
    std::int64_t _eventsLost = 0;
    bool _writesFailing = false;      // an append failed and none has worked since
    std::set<std::string> _ownFiles;  // made by this run and not removed
    std::int64_t _backlogFilesFound = 0;

    // The file worker's: the file it writes to (the current one, or one a pass has just finished).
    AppendFile _openFile;
    std::string _openFilePath;
    bool _openFileNeedsNewLine = false;
    std::vector<Segment> _segments;

    mutable std::mutex _queueMutex;
    mutable std::condition_variable _recordsChanged;   // wakes the render worker
    mutable std::condition_variable _fileWorkChanged;  // wakes the file worker
    mutable std::condition_variable _handledChanged;   // records written, batches taken, idle
    std::vector<Chunk> _chunks;
    std::vector<Chunk> _spareChunks;  // rendered, kept for their memory
    std::deque<FileWork> _fileWork;
    std::vector<Batch> _spareBatches;  // written batches kept for their buffers
    std::size_t _batchesWaiting = 0;
    std::uint64_t _pushed = 0;
    std::uint64_t _handled = 0;  // records written (or that made no line)
    bool _renderWaiting = false;
    bool _rendering = false;
    bool _fileWorkerWaiting = false;
    bool _fileWorkerBusy = false;
    bool _startPending = false;  // Start was called and the folder is not listed yet
    bool _stopping = false;      // the render worker writes out what is pushed, then ends
    bool _stopped = false;       // Stop has run (main thread's)
    bool _closed = false;        // the render worker has ended: pushes are dropped
    std::atomic<std::uint64_t> _droppedAfterStop{0};
    // Past the stop's bound: the workers drop what is left instead of writing it.
    std::atomic<bool> _abandoning{false};
    bool _fileWorkerStopping = false;
    std::jthread _renderWorker;
    std::jthread _fileWorker;

    std::mutex _syncMutex;
    std::condition_variable _syncChanged;
    std::vector<std::string> _toSync;  // finished files, closed, not flushed yet
    bool _syncStopping = false;
    std::jthread _syncWorker;
};

}  // namespace tether
