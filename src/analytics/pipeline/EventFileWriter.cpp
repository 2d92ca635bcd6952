#include "analytics/pipeline/EventFileWriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tether {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
constexpr std::size_t MAX_SPARE_CHUNKS = 2;

std::string FileName(const std::string& path) {
    return fs::path(path).filename().string();
}

// Files this writer makes: "events_" + Unix seconds + ".jsonl". Anything else in the folder is
// left alone.
bool IsEventFileName(const std::string& name) {
    constexpr std::string_view PREFIX = "events_";
    constexpr std::string_view SUFFIX = ".jsonl";
    if (name.size() <= PREFIX.size() + SUFFIX.size()) return false;
    if (name.compare(0, PREFIX.size(), PREFIX) != 0) return false;
    if (name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) return false;
    return std::all_of(name.begin() + PREFIX.size(), name.end() - SUFFIX.size(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

EventFileWriter::EventFileWriter(std::string folder, const IClock& clock, MainLoop& mainLoop,
                                 const AnalyticsLogger& logger, tether::Log& engineLog,
                                 RenderLine render)
    : _folder(std::move(folder)),
      _clock(clock),
      _mainLoop(mainLoop),
      _logger(logger),
      _engineLog(engineLog),
      _render(std::move(render)),
      // Beside the event folder, so that nothing reads it as an event file.
      _reader(fs::path(_folder).parent_path().string() + ".quarantine", engineLog) {
    _renderWorker = std::jthread([this] { RunRender(); });
    _fileWorker = std::jthread([this] { RunFiles(); });
    _syncWorker = std::jthread([this] { RunSyncs(); });
}

EventFileWriter::~EventFileWriter() {
    Stop(STOP_SECONDS);
}

bool EventFileWriter::Stop(double timeoutSeconds) {
    if (_stopped) return true;
    _stopped = true;
    *_alive = false;
    bool written = WaitUntilIdle(std::max(0.0, timeoutSeconds));
    if (!written) _abandoning = true;
    {
        std::lock_guard lock(_queueMutex);
        _stopping = true;
    }
    _recordsChanged.notify_all();
    _handledChanged.notify_all();  // a render worker waiting for room for its batch
    _renderWorker.join();
    {
        std::lock_guard lock(_queueMutex);
        _fileWorkerStopping = true;
        _closed = true;
        // Pushed while the render worker ended: never rendered.
        std::uint64_t unrendered = 0;
        for (const Chunk& chunk : _chunks) {
            for (std::size_t at = 0; at < chunk.size; ++unrendered) {
                std::uint32_t size;
                std::memcpy(&size, chunk.bytes.get() + at, sizeof size);
                at += sizeof size + size;
            }
        }
        _chunks.clear();
        _droppedAfterStop += unrendered;
        _handled += unrendered;
    }
    _fileWorkChanged.notify_all();
    _fileWorker.join();
    {
        std::lock_guard lock(_syncMutex);
        _syncStopping = true;
    }
    _syncChanged.notify_all();
    _syncWorker.join();
    _openFile.Sync();
    _openFile.Close();
    return written;
}

void EventFileWriter::Start(int maxEventsPerFile, std::function<void()> ready) {
    std::weak_ptr<bool> alive = _alive;
    {
        std::lock_guard lock(_queueMutex);
        _startPending = true;
    }
    // The first file is named after the moment of the start, not of the worker's turn, and its
    // log line comes before the lines of any event requested from now on.
    WallTime startedAt = _clock.Now();
    Log("Events file name updated");
    // Queued before any record can be rendered, so the folder is listed before the first write.
    AddTask([this, maxEventsPerFile, startedAt, alive, ready = std::move(ready)] {
        RunStart(maxEventsPerFile, startedAt);
        {
            std::lock_guard queueLock(_queueMutex);
            _startPending = false;
        }
        _mainLoop.Post([alive, ready] {
            if (alive.lock() && *alive.lock() && ready) ready();
        });
    });
}

void EventFileWriter::AddTask(std::function<void()> task) {
    bool wake;
    {
        std::lock_guard lock(_queueMutex);
        _fileWork.push_back(FileWork{std::move(task), {}});
        wake = _fileWorkerWaiting;
    }
    if (wake) _fileWorkChanged.notify_one();
}

void EventFileWriter::RunStart(int maxEventsPerFile, WallTime startedAt) {
    std::error_code ec;
    fs::create_directories(_folder, ec);
    if (ec) {
        std::lock_guard lock(_fileMutex);
        WriteError("analytics: cannot create the event folder " + _folder + ": " + ec.message());
    }
    // Files left by earlier runs, oldest first.
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (fs::directory_iterator it(_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        std::string name = it->path().filename().string();
        if (!IsEventFileName(name) || !it->is_regular_file(typeError)) continue;
        std::string path = it->path().string();
        found.emplace_back(FileCreationTimeNs(path), path);
    }
    std::sort(found.begin(), found.end());
    std::lock_guard lock(_fileMutex);
    _maxEventsPerFile = maxEventsPerFile;
    _backlogFilesFound = static_cast<std::int64_t>(found.size());
    for (auto& [created, path] : found) {
        _namesInUse.insert(FileName(path));
        _finished.push_back(std::move(path));
        _finishedShared.reset();
    }
    Rotate(startedAt, /*logged=*/true);
}

std::uint64_t EventFileWriter::Push(std::string_view record) {
    auto size = static_cast<std::uint32_t>(record.size());
    std::size_t needed = sizeof size + record.size();
    bool wake = false;
    std::uint64_t sequence;
    {
        std::lock_guard lock(_queueMutex);
        if (_closed) {
            // No worker is left to write it.
            ++_droppedAfterStop;
            ++_handled;
            return ++_pushed;
        }
        if (_chunks.empty() || _chunks.back().capacity - _chunks.back().size < needed) {
            if (!_spareChunks.empty() && needed <= CHUNK_BYTES) {
                _chunks.push_back(std::move(_spareChunks.back()));
                _spareChunks.pop_back();
            } else {
                Chunk chunk;
                chunk.capacity = std::max(CHUNK_BYTES, needed);
                chunk.bytes.reset(new char[chunk.capacity]);
                _chunks.push_back(std::move(chunk));
            }
        }
        Chunk& chunk = _chunks.back();
        std::memcpy(chunk.bytes.get() + chunk.size, &size, sizeof size);
        std::memcpy(chunk.bytes.get() + chunk.size + sizeof size, record.data(), record.size());
        chunk.size += needed;
        sequence = ++_pushed;
        // A busy worker finds the record on its next round: no wake-up per event.
        wake = _renderWaiting;
        _renderWaiting = false;
    }
    if (wake) _recordsChanged.notify_one();
    return sequence;
}

bool EventFileWriter::WaitUntilHandled(std::uint64_t sequence, double timeoutSeconds) const {
    std::unique_lock lock(_queueMutex);
    return _handledChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return _handled >= sequence; });
}

bool EventFileWriter::WaitUntilIdle(double timeoutSeconds) const {
    std::unique_lock lock(_queueMutex);
    return _handledChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        return _chunks.empty() && !_rendering && _fileWork.empty() && !_fileWorkerBusy;
    });
}

void EventFileWriter::RunRender() {
    std::vector<Chunk> chunks;
    for (;;) {
        {
            std::unique_lock lock(_queueMutex);
            if (_rendering) {
                _rendering = false;
                _handledChanged.notify_all();
            }
            // Stopping still writes out every record already pushed.
            while (_chunks.empty() && !_stopping) {
                // Idle: the buffers a burst grew go back; the small ones of a trickle stay.
                std::erase_if(_spareBatches, [](const Batch& spare) {
                    return spare.bytes.capacity() > CHUNK_BYTES;
                });
                _renderWaiting = true;
                _recordsChanged.wait(lock);
            }
            _renderWaiting = false;
            if (_chunks.empty()) return;
            _rendering = true;
            chunks.swap(_chunks);
        }
        Render(chunks);
        chunks.clear();
    }
}

void EventFileWriter::Render(std::vector<Chunk>& chunks) {
    Batch batch;
    {
        std::lock_guard lock(_queueMutex);
        if (!_spareBatches.empty()) {
            batch = std::move(_spareBatches.back());
            _spareBatches.pop_back();
        }
    }
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        Chunk& chunk = chunks[c];
        for (std::size_t at = 0; at < chunk.size;) {
            std::uint32_t size;
            std::memcpy(&size, chunk.bytes.get() + at, sizeof size);
            std::string_view record(chunk.bytes.get() + at + sizeof size, size);
            at += sizeof size + size;
            if (_abandoning) {
                ++batch.records;
                ++batch.dropped;
                continue;
            }
            if (_render(record, batch.bytes)) {
                batch.bytes += '\n';
                batch.ends.push_back(batch.bytes.size());
            }
            ++batch.records;
            if (batch.bytes.size() >= MAX_BATCH_BYTES) SubmitBatch(batch);
        }
        // A burst's memory goes back as it is rendered; the last chunks are kept for Push to fill
        // again, so that a steady stream of events allocates nothing.
        bool keep = chunk.capacity == CHUNK_BYTES && chunks.size() - c <= MAX_SPARE_CHUNKS;
        if (keep) {
            chunk.size = 0;
        } else {
            chunk.bytes.reset();
        }
    }
    if (batch.records > 0) SubmitBatch(batch);
    std::lock_guard lock(_queueMutex);
    if (batch.bytes.capacity() > 0 && _spareBatches.size() < MAX_BATCHES_WAITING)
        _spareBatches.push_back(std::move(batch));
    for (Chunk& chunk : chunks) {
        if (chunk.bytes && _spareChunks.size() < MAX_SPARE_CHUNKS)
            _spareChunks.push_back(std::move(chunk));
    }
}

// Hands the batch to the file worker and leaves `batch` empty, on a spare buffer when one is free.
void EventFileWriter::SubmitBatch(Batch& batch) {
    bool wake;
    {
        std::unique_lock lock(_queueMutex);
        _handledChanged.wait(lock,
                             [&] { return _batchesWaiting < MAX_BATCHES_WAITING || _abandoning; });
        _fileWork.push_back(FileWork{{}, std::move(batch)});
        ++_batchesWaiting;
        batch = Batch{};
        if (!_spareBatches.empty()) {
            batch = std::move(_spareBatches.back());
            _spareBatches.pop_back();
        }
        wake = _fileWorkerWaiting;
    }
    if (wake) _fileWorkChanged.notify_one();
}

void EventFileWriter::RunFiles() {
    for (;;) {
        FileWork work;
        {
            std::unique_lock lock(_queueMutex);
            while (_fileWork.empty() && !_fileWorkerStopping) {
                _fileWorkerWaiting = true;
                _fileWorkChanged.wait(lock);
            }
            _fileWorkerWaiting = false;
            if (_fileWork.empty()) return;
            _fileWorkerBusy = true;
            work = std::move(_fileWork.front());
            _fileWork.pop_front();
            if (!work.task) --_batchesWaiting;
        }
        bool isTask = static_cast<bool>(work.task);
        std::int64_t dropped = static_cast<std::int64_t>(work.batch.dropped);
        if (_abandoning) {
            // Past the stop's bound: what is left is not written; its reads and deletes are
            // for a send loop that has gone.
            dropped += static_cast<std::int64_t>(work.batch.ends.size());
            work.task = nullptr;
        } else if (isTask) {
            work.task();
            work.task = nullptr;  // its captures go with no lock held
        } else if (!work.batch.ends.empty()) {
            WriteLines(work.batch.bytes, work.batch.ends);
        }
        if (dropped > 0) {
            std::lock_guard lock(_fileMutex);
            _eventsLost += dropped;
        }
        work.batch.dropped = 0;
        std::uint64_t records = work.batch.records;
        work.batch.bytes.clear();
        work.batch.ends.clear();
        work.batch.records = 0;
        {
            std::lock_guard lock(_queueMutex);
            _fileWorkerBusy = false;
            _handled += records;
            // Kept for the next batch's buffers; a burst needs no more than are waiting. One not
            // kept is freed below, with no lock held.
            if (!isTask && _spareBatches.size() < MAX_BATCHES_WAITING)
                _spareBatches.push_back(std::move(work.batch));
            _handledChanged.notify_all();
        }
    }
}

void EventFileWriter::WriteLines(const std::string& batch, const std::vector<std::size_t>& ends) {
    // Which lines go to which file is decided under the lock; the writes happen outside it, so
    // that a pass on the main thread never waits for the disk (or for a journal commit that a
    // sync set going).
    _segments.clear();
    {
        std::lock_guard lock(_fileMutex);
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
                _segments.push_back({_lastFilePath, start, ends[i], lines});
                start = ends[i];
                lines = 0;
                if (full) Rotate();
            }
        }
    }
    for (const Segment& segment : _segments) {
        WriteSegment(segment.path,
                     std::string_view(batch).substr(segment.begin, segment.end - segment.begin),
                     segment.lines);
    }
    CloseIfFinished();
}

void EventFileWriter::WriteSegment(const std::string& path, std::string_view bytes,
                                   std::size_t lines) {
    if (!OpenFile(path)) {
        std::lock_guard lock(_fileMutex);
        _eventsLost += static_cast<std::int64_t>(lines);
        // The file was never made: nothing may wait to send it.
        if (std::erase(_finished, path) > 0) _finishedShared.reset();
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
        std::lock_guard lock(_fileMutex);
        _eventsWritten += static_cast<std::int64_t>(lines);
        _writesFailing = false;
        return;
    }
    // A short write leaves a fragment: cut the file back to its last whole line, or, when it
    // cannot be cut, go on in a new file, so that no append turns the fragment into a line.
    std::string error = _openFile.Error();
    bool cut = sizeBefore >= 0 && _openFile.Truncate(sizeBefore);
    std::lock_guard lock(_fileMutex);
    if (!cut && path == _lastFilePath) Rotate();
    _eventsLost += static_cast<std::int64_t>(lines);
    WriteError("analytics: cannot append to " + path + ": " + error + "; " + std::to_string(lines) +
               (lines == 1 ? " event is" : " events are") + " lost");
}

void EventFileWriter::WriteError(const std::string& message) {
    // Once until a write works again: a full disk must not fill the log as well.
    if (!_writesFailing) {
        _engineLog.Error(message +
                         " (said once until writing works again; the run's summary "
                         "counts the events lost)");
    }
    _writesFailing = true;
}

bool EventFileWriter::OpenFile(const std::string& path) {
    if (_openFile.IsOpen() && _openFilePath == path) return true;
    CloseOpenFile();
    if (!_openFile.Open(path)) return false;
    _openFilePath = path;
    // A line torn by an earlier crash must not swallow the next event.
    _openFileNeedsNewLine = !_openFile.EndsWithLineFeed();
    return true;
}

void EventFileWriter::CloseOpenFile() {
    if (!_openFile.IsOpen()) return;
    // The file is no longer written: it is flushed to the device off this thread, together with
    // every other file finished before the next pass. It is closed now, so that a burst between
    // two passes (or a run with no passes) holds no descriptor per finished file.
    _openFile.Close();
    std::lock_guard lock(_syncMutex);
    _toSync.push_back(std::move(_openFilePath));
    _openFilePath.clear();
}

void EventFileWriter::CloseIfFinished() {
    if (!_openFile.IsOpen()) return;
    bool finished;
    {
        std::lock_guard lock(_fileMutex);
        finished = _openFilePath != _lastFilePath;
    }
    if (finished) CloseOpenFile();
}

void EventFileWriter::Rotate(std::optional<WallTime> at, bool logged) {
    if (!logged) Log("Events file name updated");
    if (_currentExists) {
        _finished.push_back(_lastFilePath);
        _finishedShared.reset();
    }
    _currentExists = false;
    _lastFilePath = NextFilePath(at.value_or(_clock.Now()));
    _eventNumberInFile = 0;
}

std::string EventFileWriter::NextFilePath(WallTime at) {
    using namespace std::chrono;
    auto now = duration_cast<seconds>(at.time_since_epoch()).count();
    // Two rotations in one second would give the same name, and new events would go to a file that
    // a pass has read and will delete; the next free second keeps the name's form and its order.
    for (std::int64_t s = std::max<std::int64_t>(now, _lastFileSecond + 1);; ++s) {
        std::string name = "events_" + std::to_string(s) + ".jsonl";
        if (_namesInUse.insert(name).second) {
            _lastFileSecond = s;
            return _folder + name;
        }
    }
}

void EventFileWriter::RunSyncs() {
    for (;;) {
        std::vector<std::string> paths;
        {
            std::unique_lock lock(_syncMutex);
            _syncChanged.wait(lock, [&] { return !_toSync.empty() || _syncStopping; });
            if (_toSync.empty()) return;
            paths.swap(_toSync);
        }
        std::string error;
        for (const std::string& path : paths) SyncFile(path, error);
    }
}

std::shared_ptr<const std::vector<std::string>> EventFileWriter::FinishPass() {
    std::shared_ptr<const std::vector<std::string>> finished;
    {
        std::lock_guard lock(_fileMutex);
        if (!_finished.empty() || _currentExists) Rotate();
        if (!_finishedShared)
            _finishedShared = std::make_shared<std::vector<std::string>>(_finished);
        finished = _finishedShared;
    }
    // The file worker closes the file it finished (and queues it for its sync) between two
    // writes; then one round of syncs per pass for every file finished since the last one.
    AddTask([this] {
        CloseIfFinished();
        _syncChanged.notify_all();
    });
    return finished;
}

void EventFileWriter::Read(const std::string& path, std::function<void(ReadResult)> done) {
    std::weak_ptr<bool> alive = _alive;
    AddTask([this, path, alive, done = std::move(done)] {
        Log("Found '" + FileName(path) + "' File");
        ReadResult result = _reader.Read(path);
        if (result.quarantined > 0) {
            Log("Moved " + std::to_string(result.quarantined) + " line(s) of '" + FileName(path) +
                "' File that cannot be sent to " + FileName(_reader.QuarantinePath()) +
                " (the first: " + result.firstReason + ")");
        }
        _mainLoop.Post([alive, done, result = std::move(result)]() mutable {
            if (auto live = alive.lock(); live && *live) done(std::move(result));
        });
    });
}

void EventFileWriter::Remove(const std::string& path,
                             std::function<void(bool, const std::string&)> done) {
    {
        std::lock_guard lock(_fileMutex);
        if (std::erase(_finished, path) > 0) _finishedShared.reset();
        _ownFiles.erase(path);
    }
    std::weak_ptr<bool> alive = _alive;
    AddTask([this, path, alive, done = std::move(done)] {
        std::error_code ec;
        bool removed = fs::remove(path, ec) || !ec;
        std::string error = ec ? ec.message() : std::string();
        if (!done) return;
        _mainLoop.Post([alive, done, removed, error] {
            if (auto live = alive.lock(); live && *live) done(removed, error);
        });
    });
}

std::string EventFileWriter::LastFilePath() const {
    std::lock_guard lock(_fileMutex);
    return _lastFilePath;
}

int EventFileWriter::EventNumberInFile() const {
    std::lock_guard lock(_fileMutex);
    return _eventNumberInFile;
}

std::int64_t EventFileWriter::EventsWritten() const {
    std::lock_guard lock(_fileMutex);
    return _eventsWritten;
}

std::int64_t EventFileWriter::EventsLost() const {
    std::lock_guard lock(_fileMutex);
    return _eventsLost + static_cast<std::int64_t>(_droppedAfterStop.load());
}

std::size_t EventFileWriter::OwnFilesLeft() const {
    std::lock_guard lock(_fileMutex);
    return _ownFiles.size();
}

bool EventFileWriter::IsOwnFile(const std::string& path) const {
    std::lock_guard lock(_fileMutex);
    return _ownFiles.count(path) > 0;
}

std::int64_t EventFileWriter::BacklogFilesFound() const {
    std::lock_guard lock(_fileMutex);
    return _backlogFilesFound;
}

std::size_t EventFileWriter::FilesOnDisk() const {
    std::lock_guard lock(_fileMutex);
    return _finished.size() + (_currentExists ? 1 : 0);
}

std::int64_t EventFileWriter::RecordsPending() const {
    std::lock_guard lock(_queueMutex);
    return static_cast<std::int64_t>(_pushed - _handled);
}

std::int64_t EventFileWriter::CountLinesOnDisk() const {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(_fileMutex);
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

std::size_t EventFileWriter::FilesLeft() const {
    std::size_t files;
    {
        std::lock_guard lock(_fileMutex);
        files = _finished.size() + (_currentExists ? 1 : 0);
    }
    std::lock_guard lock(_queueMutex);
    bool pending = _handled < _pushed || _startPending;
    return files + (pending ? 1 : 0);
}

}  // namespace tether
