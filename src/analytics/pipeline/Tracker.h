#pragma once
// Event files and the send loop. Events are appended, one line each, to the current event file
// by one append worker; every few seconds a pass on the main loop starts a new current file and
// uploads the finished files, deleting each once the gateway has accepted it and retrying failed
// ones with growing delays.
//
// Threads: TrackEvent and the send loop run on the main thread; appends run on the worker.
// _fileAccess serialises every read, append, rotation and deletion of event files; the upload
// states live in _queue under its own lock and change only on the main thread.
//
// One instance, made on first use under the current analytics context and ended with it; ending
// it writes out every event already handed to it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics/events/Event.h"
#include "analytics/pipeline/FileProcessInfo.h"
#include "analytics/storage/AnalyticsConfig.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"

namespace tether {

class Tracker : public std::enable_shared_from_this<Tracker> {
  public:
    static constexpr const char* LOG_TAG = "Analytics - Tracker";
    static constexpr const char* FOLDER_NAME = "QuorvaneAnalyticsSDK";
    static constexpr const char* FILE_KEY_PREFIX = "QuorvaneAnalytics-FileInProcess-";
    static constexpr int BACK_OFF_DELAYS[7] = {0, 4, 8, 15, 30, 60, 90};
    // Uploads running at once. The rest of a pass waits its turn, oldest first, so files reach the
    // gateway in order and memory does not grow with the number of files waiting.
    static constexpr int MAX_UPLOADS_IN_FLIGHT = 1;

    static Tracker& Instance();
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Starts the send loop on the main loop; its first pass runs at once.
    void Init(const AnalyticsConfig& config);
    // Completes once the event is on disk or was dropped.
    std::shared_future<void> TrackEvent(Event event);
    // One pass of the send loop (the loop calls it; exposed for hosts that drive it by hand).
    void RetrieveAndSendEvents();

    // The data folder followed by "/QuorvaneAnalyticsSDK/".
    const std::string& PersistenceFolder() const { return _persistenceFolder; }
    std::string LastFilePath() const;
    int EventNumberInFile() const;
    std::optional<FileProcessInfo> FileState(const std::string& fileName) const;
    // Blocks until every event handed over so far is on disk (false after timeoutSeconds of real
    // time).
    bool WaitForAppends(double timeoutSeconds = 30.0) const;
    // Event files on disk, plus appends not yet written.
    std::size_t FilesLeft() const;
    int UploadsInFlight() const { return _uploadsInFlight; }
    std::int64_t EventsWritten() const { return _eventsWritten.load(); }
    std::int64_t FilesUploaded() const { return _filesUploaded; }
    std::int64_t EventsUploaded() const { return _eventsUploaded; }

  private:
    struct Job {
        std::optional<Event> event;
        std::shared_ptr<std::promise<void>> done;
    };

    explicit Tracker(std::string persistenceFolder);
    void UpdateCurrentEventsFileName();  // caller holds _fileAccess
    std::string NextFileName();          // caller holds _fileAccess
    void RunAppends();
    void Append(const Event& event);  // caller holds _fileAccess
    bool OpenCurrentFile();           // caller holds _fileAccess
    void PushJob(Job job);
    void RunSyncs();
    std::vector<std::string> ListEventFiles() const;
    bool SaveFileToSend(const std::string& path);
    void PumpSends();
    void SendAndDeleteFiles(std::vector<std::string> lines, const std::string& path);
    void ScheduleNextPass();

    std::string _persistenceFolder;
    AnalyticsConfig _config;
    std::vector<std::string> _enabledEvents;
    bool _started = false;
    TaskId _nextPass = 0;

    // Guarded by _fileAccess.
    mutable std::mutex _fileAccess;
    std::string _lastFilePath;
    int _eventNumberInFile = 0;
    AppendFile _currentFile;  // open on _currentFilePath
    std::string _currentFilePath;
    bool _currentFileNeedsNewLine = false;
    std::int64_t _lastFileSecond = 0;

    // Upload state per file key; the concurrent dictionary.
    mutable std::mutex _queueMutex;
    std::map<std::string, FileProcessInfo> _queue;

    // Main thread only.
    std::deque<std::string> _sendQueue;
    int _uploadsInFlight = 0;
    std::int64_t _filesUploaded = 0;
    std::int64_t _eventsUploaded = 0;

    // The append worker's queue.
    mutable std::mutex _jobMutex;
    mutable std::condition_variable _jobChanged;
    std::deque<Job> _jobs;
    std::size_t _jobsRunning = 0;
    bool _stopping = false;
    std::atomic<std::int64_t> _eventsWritten{0};
    std::jthread _appendWorker;

    // Files that stopped being current, waiting to be flushed to the device: on their own worker,
    // so that appends never wait for the disk.
    std::mutex _syncMutex;
    std::condition_variable _syncChanged;
    std::deque<AppendFile> _toSync;
    bool _syncStopping = false;
    std::jthread _syncWorker;
};

}  // namespace tether
