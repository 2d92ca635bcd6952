#pragma once
// The event files on disk: which file is current, the rotation after one event more than the
// per-file limit, the index of finished files (its own rotations, plus one listing at start for
// files left by earlier runs, so that the send loop never lists the folder), and every file
// operation: appends of rendered lines (each file's share of a batch with one write()), reads
// (with the quarantine of lines that may not be sent), deletes, and the syncs of finished files.
//
// Threads: one worker, the file worker, does every file operation in the order it was asked
// for; a file that stops being current is closed at once and synced on this worker when the
// next pass asks for it and nothing else waits, so an append waits for one sync at most.
// Submit on the render worker; Start, FinishPass, Read, ReadAhead, Remove and Stop on the main
// thread; the counts from any thread; the callbacks run on the main loop. One mutex (_mutex)
// guards which file is current, its count, the index, the earlier runs' names, the counters, the
// work queue and the reads ahead asked for, and is never held across a file operation; the open
// file, the files waiting for their sync and the lines read ahead are the worker's alone.
// _workChanged wakes the worker; _doneChanged wakes a render worker waiting for room and those
// waiting for the worker to be idle.
//
// Owned by the EventFileWriter. Stop ends the worker after the work already asked for (or
// without it once Abandon was called), syncs what was finished and closes the current file.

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
#include "analytics/pipeline/detail/TrackerLogTag.h"
#include "analytics/storage/AnalyticsLogger.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace tether {

class EventFileStore {
  public:
    // Batches waiting for the worker before Submit waits too: bounds the memory of a burst that
    // outruns the disk (the records wait, compact, instead).
    static constexpr std::size_t MAX_BATCHES_WAITING = 4;

    // Rendered lines, each ended by a line feed, the end of each, and the number of records they
    // came from (a record may make no line).
    struct Batch {
        std::string bytes;
        std::vector<std::size_t> ends;
        std::uint64_t records = 0;
        std::uint64_t events = 0;   // of those, events (the others only change what follows)
        std::uint64_t dropped = 0;  // of those, dropped by a stop past its bound
    };
    using ReadResult = EventFileReader::Result;
    // Called on the worker once a batch's records are on disk (or lost).
    using BatchDone = std::function<void(std::uint64_t records, std::uint64_t events)>;

    EventFileStore(std::string folder, const IClock& clock, MainLoop& mainLoop,
                   const AnalyticsLogger& logger, Log& engineLog, BatchDone batchDone);
    ~EventFileStore();
    EventFileStore(const EventFileStore&) = delete;
    EventFileStore& operator=(const EventFileStore&) = delete;

    // Names the first current file now; then, on the worker, creates the folder and lists the
    // event files left by earlier runs (oldest first), and posts ready to the main loop. Work
    // asked for afterwards waits for the listing.
    void Start(int maxEventsPerFile, std::function<void()> ready);
    // Hands the batch to the worker, waiting while MAX_BATCHES_WAITING others wait, and leaves
    // `batch` empty, on a spare buffer when one is free.
    void Submit(Batch& batch);
    // Runs task on the worker after every operation asked for before it. It must not use the
    // store.
    void AddTask(std::function<void()> task);

    // At the start of a pass: when any event file exists, the current one is finished so that
    // events from now on go to a new file. Gives the finished files' paths, oldest first.
    // The list is shared until the index changes, so a pass over a long backlog copies nothing.
    // It is the main thread's: hold it no longer than the pass, and hand it to no other thread.
    std::shared_ptr<const std::vector<std::string>> FinishPass();
    // Changes whenever the list FinishPass gives does, so that a pass may keep what it worked
    // out from an unchanged list. Main thread.
    std::uint64_t FinishedVersion() const;
    // Reads a finished file, moving the lines that may not be sent to the quarantine file; done
    // gets the others on the main loop.
    void Read(const std::string& path, std::function<void(ReadResult)> done);
    // Reads a finished file on the worker ahead of its Read, which then only hands the lines over,
    // so that a read asked for later does not wait for the disk. Done when no other work waits,
    // and without a trace: no log line, and a file that needs its Read's quarantine is left to
    // it. The last MAX_READ_AHEAD asked for are kept; Remove drops a file's.
    void ReadAhead(const std::string& path);
    static constexpr std::size_t MAX_READ_AHEAD = 4;
    // Deletes a finished file (it leaves the index at once); done gets whether it is gone, and
    // the error when not, on the main loop, in one task with the answer of a read queued right
    // behind it.
    void Remove(const std::string& path, std::function<void(bool, const std::string&)> done);

    // Before Start: the folder is known not to take files and the user was told; its errors are
    // not said again until a write works.
    void AssumeWritesFailing();
    // Before Start: the longest line a file may send (longer ones are quarantined).
    void SetMaxLineBytes(std::size_t bytes) { _reader.SetMaxLineBytes(bytes); }

    // Blocks until no work waits and the worker is idle (false after timeoutSeconds of real
    // time). Never on a frame.
    bool WaitUntilIdle(double timeoutSeconds) const;
    // No callback runs from now on. Main thread.
    void EndCallbacks() { *_alive = false; }
    // Past a stop's bound: what is left is dropped (counted lost) instead of written, and the
    // reads and deletes left are for a send loop that has gone.
    void Abandon();
    bool Abandoning() const { return _abandoning.load(); }
    // Ends the worker (see above). Main thread; once.
    void Stop();

    // The folder, ending with "/".
    const std::string& Folder() const { return _folder; }
    std::string LastFilePath() const;
    int EventNumberInFile() const;
    std::int64_t EventsWritten() const;
    std::int64_t EventsLost() const;
    std::int64_t LinesQuarantined() const { return _reader.LinesQuarantined(); }
    const std::string& QuarantinePath() const { return _reader.QuarantinePath(); }
    std::size_t OwnFilesLeft() const;
    bool IsOwnFile(const std::string& path) const;
    std::int64_t BacklogFilesFound() const;
    // Finished files in the index plus the current one once it exists.
    std::size_t FilesOnDisk() const;
    // Start was called and the folder is not listed yet.
    bool StartPending() const;
    // The lines of the files on disk, read on the calling thread. For a host at the end of a run.
    std::int64_t CountLinesOnDisk() const;

  private:
    // A task, or a batch to write when task is empty.
    struct Work {
        std::function<void()> task;
        Batch batch;
        bool read = false;  // a Read's task: the answers held for the main loop go with its
    };
    // A file's share of a batch: the lines from begin to end.
    struct Segment {
        std::string path;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t lines = 0;
        bool filled = false;  // its last line filled the file: the next lines go to a new one
    };

    void RunFiles();
    void AddWork(Work work);
    // Posts the answers held for the main loop, in their order, as one task. Worker.
    void PostAnswers();
    void RunStart(int maxEventsPerFile, WallTime startedAt);
    void WriteLines(const std::string& batch, const std::vector<std::size_t>& ends);
    // The next file is named after `at` (default: now); logged: its log line is written already.
    // Caller holds _mutex.
    void Rotate(std::optional<WallTime> at = std::nullopt, bool logged = false);
    std::string NextFilePath(WallTime at);        // caller holds _mutex
    void WriteError(const std::string& message);  // caller holds _mutex
    // The worker's own, with no lock held.
    void WriteSegment(const std::string& path, std::string_view bytes, std::size_t lines);
    void LogLines(std::string_view bytes);
    bool OpenFile(const std::string& path);
    void CloseOpenFile();
    void CloseIfFinished();
    void Log(const std::string& message) const { _logger.Write(detail::TRACKER_LOG_TAG, message); }

    const std::string _folder;
    const IClock& _clock;
    MainLoop& _mainLoop;
    const AnalyticsLogger& _logger;
    tether::Log& _engineLog;
    BatchDone _batchDone;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);  // main thread's
    EventFileReader _reader;                                      // the worker's

    mutable std::mutex _mutex;
    mutable std::condition_variable _workChanged;
    mutable std::condition_variable _doneChanged;
    int _maxEventsPerFile = 50;
    std::string _lastFilePath;
    int _eventNumberInFile = 0;
    bool _currentExists = false;  // lines have gone to the current file (it exists, or is made now)
    std::int64_t _lastFileSecond = 0;    // of the last name this run gave; the next is later
    std::vector<std::string> _finished;  // oldest first
    std::shared_ptr<std::vector<std::string>> _finishedShared;  // the last pass's list
    bool _finishedChanged = false;       // _finished differs from _finishedShared
    std::uint64_t _finishedVersion = 0;  // of _finishedShared's content
    // The names of the files earlier runs left (those the start found), which this run's names
    // must not take.
    std::set<std::string> _backlogNames;
    std::int64_t _eventsWritten = 0;
    std::int64_t _eventsLost = 0;
    bool _writesFailing = false;      // an append failed and none has worked since
    std::set<std::string> _ownFiles;  // made by this run and not removed
    std::deque<Work> _work;
    std::deque<std::string> _readAheadPaths;  // asked for, not read yet
    std::vector<Batch> _spareBatches;         // written batches kept for their buffers
    std::size_t _batchesWaiting = 0;
    bool _workerWaiting = false;
    bool _workerBusy = false;
    bool _startPending = false;
    bool _stopping = false;
    std::atomic<bool> _abandoning{false};

    // The worker's alone: the file it writes to (the current one, or one a pass has just
    // finished), the finished files not synced yet, and the lines read ahead.
    AppendFile _openFile;
    std::string _openFilePath;
    bool _openFileNeedsNewLine = false;
    std::vector<Segment> _segments;
    std::string _logScratch;
    std::deque<std::string> _toSync;
    bool _syncDue = false;  // a pass asked for the syncs of the files finished before it
    struct ReadAheadFile {
        std::string path;
        std::vector<std::string> lines;
    };
    std::deque<ReadAheadFile> _readAhead;  // oldest first
    // Answers of deletes held until the read queued behind them has its own, so that the main
    // loop wakes once for both.
    std::vector<std::function<void()>> _answers;

    std::jthread _worker;
};

}  // namespace tether
