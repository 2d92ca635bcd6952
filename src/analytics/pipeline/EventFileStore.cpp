#include "analytics/pipeline/EventFileStore.h"

#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "analytics/pipeline/detail/EventFileName.h"

namespace tether {

namespace fs = std::filesystem;

namespace {

// Spare batch buffers a burst grew past this go back when the worker is idle. A stream's batch
// of 64 KiB or a little more sits in a buffer of twice that, which a trickle keeps using.
constexpr std::size_t SPARE_BATCH_BYTES = 128 * 1024;

}  // namespace

EventFileStore::EventFileStore(std::string folder, const IClock& clock, MainLoop& mainLoop,
                               const AnalyticsLogger& logger, tether::Log& engineLog,
                               BatchDone batchDone)
    : _folder(std::move(folder)),
      _clock(clock),
      _mainLoop(mainLoop),
      _logger(logger),
      _engineLog(engineLog),
      _batchDone(std::move(batchDone)),
      // Beside the event folder, so that nothing reads it as an event file.
      _reader(fs::path(_folder).parent_path().string() + ".quarantine", engineLog) {
    _worker = std::jthread([this] {
        // Named, so that top, perf and the benches can tell its time from the render worker's.
        ::pthread_setname_np(::pthread_self(), "events-files");
        RunFiles();
    });
}

EventFileStore::~EventFileStore() {
    Stop();
}

void EventFileStore::Start(int maxEventsPerFile, std::function<void()> ready) {
    std::weak_ptr<bool> alive = _alive;
    {
        std::lock_guard lock(_mutex);
        _startPending = true;
    }
    // The first file is named after the moment of the start, not of the worker's turn, and its
    // log line comes before the lines of any event requested from now on.
    WallTime startedAt = _clock.Now();
    Log("Events file name updated");
    // Queued before any batch, so the folder is listed before the first write.
    AddTask([this, maxEventsPerFile, startedAt, alive, ready = std::move(ready)] {
        RunStart(maxEventsPerFile, startedAt);
        {
            std::lock_guard lock(_mutex);
            _startPending = false;
        }
        _mainLoop.Post([alive, ready] {
            if (auto live = alive.lock(); live && *live && ready) ready();
        });
    });
}

void EventFileStore::AddTask(std::function<void()> task) {
    AddWork(Work{std::move(task), {}});
}

void EventFileStore::AddWork(Work work) {
    bool wake;
    {
        std::lock_guard lock(_mutex);
        _work.push_back(std::move(work));
        // Once: a worker already woken finds everything queued since.
        wake = std::exchange(_workerWaiting, false);
    }
    if (wake) _workChanged.notify_one();
}

void EventFileStore::Submit(Batch& batch) {
    bool wake;
    {
        std::unique_lock lock(_mutex);
        _doneChanged.wait(lock, [&] {
            return _batchesWaiting < MAX_BATCHES_WAITING || _abandoning || _stopping;
        });
        _work.push_back(Work{{}, std::move(batch)});
        ++_batchesWaiting;
        batch = Batch{};
        if (!_spareBatches.empty()) {
            batch = std::move(_spareBatches.back());
            _spareBatches.pop_back();
        }
        wake = std::exchange(_workerWaiting, false);  // once, as in AddTask
    }
    if (wake) _workChanged.notify_one();
}

void EventFileStore::AssumeWritesFailing() {
    std::lock_guard lock(_mutex);
    _writesFailing = true;
}

bool EventFileStore::WaitUntilIdle(double timeoutSeconds) const {
    std::unique_lock lock(_mutex);
    return _doneChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        return _work.empty() && _readAheadPaths.empty() && !_workerBusy;
    });
}

void EventFileStore::Abandon() {
    {
        std::lock_guard lock(_mutex);
        _abandoning = true;
        _readAheadPaths.clear();
    }
    _doneChanged.notify_all();  // a render worker waiting for room for its batch
}

void EventFileStore::Stop() {
    if (!_worker.joinable()) return;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _readAheadPaths.clear();
    }
    _workChanged.notify_all();
    _doneChanged.notify_all();
    _worker.join();
    _openFile.Sync();
    _openFile.Close();
}

void EventFileStore::RunFiles() {
    for (;;) {
        Work work;
        bool syncing = false;
        std::string readAhead;
        {
            std::unique_lock lock(_mutex);
            // Reads ahead and syncs come when nothing else waits, so they delay other work by one
            // at most.
            while (_work.empty() && !_stopping && _readAheadPaths.empty() &&
                   !(_syncDue && !_toSync.empty())) {
                // Idle: the buffers a burst grew go back; the small ones of a trickle stay.
                std::erase_if(_spareBatches, [](const Batch& spare) {
                    return spare.bytes.capacity() > SPARE_BATCH_BYTES;
                });
                _workerWaiting = true;
                _workChanged.wait(lock);
                _workerWaiting = false;
            }
            if (!_work.empty()) {
                _workerBusy = true;
                work = std::move(_work.front());
                _work.pop_front();
                if (!work.task) --_batchesWaiting;
            } else if (!_readAheadPaths.empty() && !_stopping) {
                _workerBusy = true;
                readAhead = std::move(_readAheadPaths.front());
                _readAheadPaths.pop_front();
            } else if (_toSync.empty()) {
                lock.unlock();
                PostAnswers();
                return;  // stopping, and nothing is left
            } else {
                syncing = true;
            }
        }
        if (!readAhead.empty()) {
            if (std::optional<std::vector<std::string>> lines = _reader.ReadIfClean(readAhead)) {
                if (_readAhead.size() == MAX_READ_AHEAD) _readAhead.pop_front();
                _readAhead.push_back({std::move(readAhead), std::move(*lines)});
            }
            {
                std::lock_guard lock(_mutex);
                _workerBusy = false;
            }
            _doneChanged.notify_all();
            continue;
        }
        if (syncing) {
            // Every finished file is synced before the worker ends.
            std::string path = std::move(_toSync.front());
            _toSync.pop_front();
            std::string error;
            SyncFile(path, error);
            if (_toSync.empty()) _syncDue = false;
            continue;
        }
        bool isTask = static_cast<bool>(work.task);
        std::int64_t dropped = static_cast<std::int64_t>(work.batch.dropped);
        if (_abandoning) {
            dropped += static_cast<std::int64_t>(work.batch.ends.size());
            work.task = nullptr;
        } else if (isTask) {
            work.task();
            work.task = nullptr;  // its captures go with no lock held
        } else if (!work.batch.ends.empty()) {
            WriteLines(work.batch.bytes, work.batch.ends);
        }
        if (dropped > 0) {
            std::lock_guard lock(_mutex);
            _eventsLost += dropped;
        }
        if (!isTask) _batchDone(work.batch.records, work.batch.events);
        work.batch.bytes.clear();
        work.batch.ends.clear();
        work.batch.records = 0;
        work.batch.events = 0;
        work.batch.dropped = 0;
        if (!_answers.empty()) {
            bool readNext;
            {
                std::lock_guard lock(_mutex);
                readNext = !_work.empty() && _work.front().read;
            }
            // Posted before the worker counts as idle, so that whoever waits for that finds them.
            if (!readNext) PostAnswers();
        }
        {
            std::lock_guard lock(_mutex);
            _workerBusy = false;
            // Kept for the next batch's buffers; a burst needs no more than are waiting. One not
            // kept is freed below, with no lock held.
            if (!isTask && _spareBatches.size() < MAX_BATCHES_WAITING)
                _spareBatches.push_back(std::move(work.batch));
        }
        _doneChanged.notify_all();
    }
}

void EventFileStore::PostAnswers() {
    if (_answers.empty()) return;
    _mainLoop.Post([answers = std::move(_answers)] {
        for (const std::function<void()>& answer : answers) answer();
    });
    _answers.clear();
}

void EventFileStore::RunStart(int maxEventsPerFile, WallTime startedAt) {
    std::error_code ec;
    fs::create_directories(_folder, ec);
    if (ec) {
        std::lock_guard lock(_mutex);
        WriteError("analytics: cannot create the event folder " + _folder + ": " + ec.message());
    }
    // Files left by earlier runs, oldest first.
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (fs::directory_iterator it(_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        std::string name = it->path().filename().string();
        // Files this writer makes; anything else in the folder is left alone.
        if (!detail::EventFileDigits(name) || !it->is_regular_file(typeError)) continue;
        std::string path = it->path().string();
        found.emplace_back(FileCreationTimeNs(path), path);
    }
    std::sort(found.begin(), found.end());
    std::lock_guard lock(_mutex);
    _maxEventsPerFile = maxEventsPerFile;
    for (auto& [created, path] : found) {
        _backlogNames.insert(detail::FileNameText(path));
        _finished.push_back(std::move(path));
        _finishedChanged = true;
    }
    Rotate(startedAt, /*logged=*/true);
    // The list the first pass over a backlog takes is made here, on this worker, instead of on
    // the frame that runs that pass. Once a pass has taken a list, only the main thread touches
    // it, so a list made by a pass that came first is left alone.
    if (!_finishedShared && !_finished.empty()) {
        _finishedShared = std::make_shared<std::vector<std::string>>(_finished);
        _finishedChanged = false;
        ++_finishedVersion;
    }
}

void EventFileStore::WriteLines(const std::string& batch, const std::vector<std::size_t>& ends) {
    // Which lines go to which file is decided under the lock; the writes happen outside it, so
    // that a pass on the main thread never waits for the disk (or for a journal commit that a
    // sync set going).
    _segments.clear();
    {
        std::lock_guard lock(_mutex);
        std::size_t start = 0;
        std::size_t lines = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            ++lines;
            ++_eventNumberInFile;
            // One more event than the limit goes into a file before the next one starts: kept as
            // it was.
            bool full = _eventNumberInFile > _maxEventsPerFile;
            if (full || i + 1 == ends.size()) {
                // Lines are promised to the file: a pass now finishes it, and its read waits
                // behind this write on this worker.
                if (!_currentExists) {
                    _currentExists = true;
                    _ownFiles.insert(_lastFilePath);
                }
                _segments.push_back({_lastFilePath, start, ends[i], lines, full});
                start = ends[i];
                lines = 0;
                if (full) Rotate(std::nullopt, /*logged=*/true);  // logged after its lines, below
            }
        }
    }
    // Each line is logged before its append and the rotation after the line that filled the file,
    // as one append after another under the file lock would log them.
    bool logged = _logger.Keeps();
    for (const Segment& segment : _segments) {
        std::string_view bytes =
            std::string_view(batch).substr(segment.begin, segment.end - segment.begin);
        if (logged) LogLines(bytes);
        WriteSegment(segment.path, bytes, segment.lines);
        if (segment.filled) Log("Events file name updated");
    }
    CloseIfFinished();
}

void EventFileStore::LogLines(std::string_view bytes) {
    std::string& message = _logScratch;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        message.assign("Track event: ").append(bytes.substr(0, end));
        _logger.Write(detail::TRACKER_LOG_TAG, message);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
}

void EventFileStore::WriteSegment(const std::string& path, std::string_view bytes,
                                  std::size_t lines) {
    if (!OpenFile(path)) {
        std::lock_guard lock(_mutex);
        _eventsLost += static_cast<std::int64_t>(lines);
        // The file was never made: nothing may wait to send it.
        if (std::erase(_finished, path) > 0) _finishedChanged = true;
        if (path == _lastFilePath) _currentExists = false;
        _ownFiles.erase(path);
        WriteError("analytics: cannot open the event file " + path + ": " + _openFile.Error());
        return;
    }
    std::string prefixed;
    if (_openFileNeedsNewLine) {
        prefixed.reserve(bytes.size() + 1);
        prefixed += '\n';
        prefixed += bytes;
        bytes = prefixed;
    }
    std::int64_t sizeBefore = _openFile.Size();
    if (_openFile.Write(bytes)) {
        _openFileNeedsNewLine = false;
        std::lock_guard lock(_mutex);
        _eventsWritten += static_cast<std::int64_t>(lines);
        _writesFailing = false;
        return;
    }
    // A short write leaves a fragment: cut the file back to its last whole line, or, when it
    // cannot be cut, go on in a new file, so that no append turns the fragment into a line.
    std::string error = _openFile.Error();
    bool cut = sizeBefore >= 0 && _openFile.Truncate(sizeBefore);
    std::lock_guard lock(_mutex);
    if (!cut && path == _lastFilePath) Rotate();
    _eventsLost += static_cast<std::int64_t>(lines);
    WriteError("analytics: cannot append to " + path + ": " + error + "; " + std::to_string(lines) +
               (lines == 1 ? " event is" : " events are") + " lost");
}

void EventFileStore::WriteError(const std::string& message) {
    // Once until a write works again: a full disk must not fill the log as well.
    if (!_writesFailing) {
        _engineLog.Error(message +
                         " (said once until writing works again; the run's summary "
                         "counts the events lost)");
    }
    _writesFailing = true;
}

bool EventFileStore::OpenFile(const std::string& path) {
    if (_openFile.IsOpen() && _openFilePath == path) return true;
    CloseOpenFile();
    if (!_openFile.Open(path)) return false;
    _openFilePath = path;
    // A line torn by an earlier crash must not swallow the next event.
    _openFileNeedsNewLine = !_openFile.EndsWithLineFeed();
    return true;
}

void EventFileStore::CloseOpenFile() {
    if (!_openFile.IsOpen()) return;
    // The file is no longer written: it is synced to the device when the next pass asks, between
    // this worker's other work, together with every file finished before it. It is closed now, so
    // that a burst between two passes (or a run with no passes) holds no descriptor per finished
    // file.
    _openFile.Close();
    _toSync.push_back(std::move(_openFilePath));
    _openFilePath.clear();
}

void EventFileStore::CloseIfFinished() {
    if (!_openFile.IsOpen()) return;
    bool finished;
    {
        std::lock_guard lock(_mutex);
        finished = _openFilePath != _lastFilePath;
    }
    if (finished) CloseOpenFile();
}

void EventFileStore::Rotate(std::optional<WallTime> at, bool logged) {
    if (!logged) Log("Events file name updated");
    if (_currentExists) {
        _finished.push_back(_lastFilePath);
        _finishedChanged = true;
    }
    _currentExists = false;
    _lastFilePath = NextFilePath(at.value_or(_clock.Now()));
    _eventNumberInFile = 0;
}

std::string EventFileStore::NextFilePath(WallTime at) {
    using namespace std::chrono;
    auto now = duration_cast<seconds>(at.time_since_epoch()).count();
    // Two rotations in one second would give the same name, and new events would go to a file that
    // a pass has read and will delete; the next free second keeps the name's form and its order.
    for (std::int64_t s = std::max<std::int64_t>(now, _lastFileSecond + 1);; ++s) {
        std::string name = std::string(detail::EVENT_FILE_PREFIX) + std::to_string(s) +
                           std::string(detail::EVENT_FILE_SUFFIX);
        if (!_backlogNames.contains(name)) {
            _lastFileSecond = s;
            return _folder + name;
        }
    }
}

std::shared_ptr<const std::vector<std::string>> EventFileStore::FinishPass() {
    std::shared_ptr<const std::vector<std::string>> finished;
    {
        std::lock_guard lock(_mutex);
        if (!_finished.empty() || _currentExists) Rotate();
        if (_finishedChanged || !_finishedShared) {
            // The list of the last pass is the main thread's alone once that pass has ended: its
            // strings are written over instead of made anew, so a long backlog costs no
            // allocation per file.
            if (!_finishedShared || _finishedShared.use_count() > 1)
                _finishedShared = std::make_shared<std::vector<std::string>>();
            *_finishedShared = _finished;
            _finishedChanged = false;
            ++_finishedVersion;
        }
        finished = _finishedShared;
    }
    // The file worker closes the file it finished (and queues it for its sync) between two
    // writes; then one round of syncs per pass for every file finished since the last one.
    AddTask([this] {
        CloseIfFinished();
        _syncDue = !_toSync.empty();
    });
    return finished;
}

std::uint64_t EventFileStore::FinishedVersion() const {
    std::lock_guard lock(_mutex);
    return _finishedVersion;
}

void EventFileStore::Read(const std::string& path, std::function<void(ReadResult)> done) {
    std::weak_ptr<bool> alive = _alive;
    Work work;
    work.read = true;
    work.task = [this, path, alive, done = std::move(done)] {
        Log("Found '" + detail::FileNameText(path) + "' File");
        ReadResult result;
        auto ahead = std::find_if(_readAhead.begin(), _readAhead.end(),
                                  [&](const ReadAheadFile& file) { return file.path == path; });
        if (ahead != _readAhead.end()) {
            result.lines = std::move(ahead->lines);
            _readAhead.erase(ahead);
        } else {
            {
                std::lock_guard lock(_mutex);
                std::erase(_readAheadPaths, path);  // too late to be of use
            }
            result = _reader.Read(path);
        }
        if (result.quarantined > 0) {
            Log("Moved " + std::to_string(result.quarantined) + " line(s) of '" +
                detail::FileNameText(path) + "' File that cannot be sent to " +
                detail::FileNameText(_reader.QuarantinePath()) +
                " (the first: " + result.firstReason + ")");
        }
        _answers.push_back([alive, done, result = std::move(result)]() mutable {
            if (auto live = alive.lock(); live && *live) done(std::move(result));
        });
        PostAnswers();
    };
    AddWork(std::move(work));
}

void EventFileStore::ReadAhead(const std::string& path) {
    bool wake;
    {
        std::lock_guard lock(_mutex);
        if (_stopping || _abandoning) return;
        if (_readAheadPaths.size() == MAX_READ_AHEAD) _readAheadPaths.pop_front();
        _readAheadPaths.push_back(path);
        wake = std::exchange(_workerWaiting, false);
    }
    if (wake) _workChanged.notify_one();
}

void EventFileStore::Remove(const std::string& path,
                            std::function<void(bool, const std::string&)> done) {
    {
        std::lock_guard lock(_mutex);
        // A path is in the index once, and uploads end oldest first, near its front: the search
        // stops there instead of comparing every file waiting, on every delete.
        if (auto it = std::find(_finished.begin(), _finished.end(), path); it != _finished.end()) {
            _finished.erase(it);
            _finishedChanged = true;
        }
        _ownFiles.erase(path);
        std::erase(_readAheadPaths, path);
    }
    std::weak_ptr<bool> alive = _alive;
    AddTask([this, path, alive, done = std::move(done)] {
        std::erase_if(_readAhead, [&](const ReadAheadFile& file) { return file.path == path; });
        std::error_code ec;
        bool removed = fs::remove(path, ec) || !ec;
        std::string error = ec ? ec.message() : std::string();
        _answers.push_back([alive, done, removed, error] {
            if (auto live = alive.lock(); live && *live) done(removed, error);
        });
    });
}

std::string EventFileStore::LastFilePath() const {
    std::lock_guard lock(_mutex);
    return _lastFilePath;
}

int EventFileStore::EventNumberInFile() const {
    std::lock_guard lock(_mutex);
    return _eventNumberInFile;
}

std::int64_t EventFileStore::EventsWritten() const {
    std::lock_guard lock(_mutex);
    return _eventsWritten;
}

std::int64_t EventFileStore::EventsLost() const {
    std::lock_guard lock(_mutex);
    return _eventsLost;
}

std::size_t EventFileStore::OwnFilesLeft() const {
    std::lock_guard lock(_mutex);
    return _ownFiles.size();
}

bool EventFileStore::IsOwnFile(const std::string& path) const {
    std::lock_guard lock(_mutex);
    return _ownFiles.count(path) > 0;
}

std::int64_t EventFileStore::BacklogFilesFound() const {
    std::lock_guard lock(_mutex);
    return static_cast<std::int64_t>(_backlogNames.size());
}

std::size_t EventFileStore::FilesOnDisk() const {
    std::lock_guard lock(_mutex);
    return _finished.size() + (_currentExists ? 1 : 0);
}

std::int64_t EventFileStore::CountLinesOnDisk() const {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(_mutex);
        paths = _finished;
        if (_currentExists) paths.push_back(_lastFilePath);
    }
    std::int64_t lines = 0;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        char buffer[64 * 1024];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            lines += std::count(buffer, buffer + in.gcount(), '\n');
            if (!in) break;
        }
    }
    return lines;
}

bool EventFileStore::StartPending() const {
    std::lock_guard lock(_mutex);
    return _startPending;
}

}  // namespace tether
