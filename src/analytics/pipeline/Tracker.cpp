#include "analytics/pipeline/Tracker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/storage/AnalyticsContext.h"
#include "platform/Files.h"

namespace tether {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<Tracker> s_instance;
std::mutex s_instanceMutex;

const AnalyticsLogger& Logger() {
    return AnalyticsContext::Current().Logger();
}
void Write(const std::string& message) {
    Logger().Write(Tracker::LOG_TAG, message);
}
std::string FileName(const std::string& path) {
    return fs::path(path).filename().string();
}

}  // namespace

Tracker& Tracker::Instance() {
    std::lock_guard lock(s_instanceMutex);
    if (!s_instance) {
        AnalyticsContext& context = AnalyticsContext::Current();
        s_instance.reset(new Tracker(context.App().PersistentDataPath() + "/" + FOLDER_NAME + "/"));
        context.AtEnd([] {
            std::shared_ptr<Tracker> ended;
            {
                std::lock_guard endLock(s_instanceMutex);
                ended.swap(s_instance);
            }
            ended.reset();
        });
    }
    return *s_instance;
}

Tracker::Tracker(std::string persistenceFolder) : _persistenceFolder(std::move(persistenceFolder)) {
    _appendWorker = std::jthread([this] { RunAppends(); });
    _syncWorker = std::jthread([this] { RunSyncs(); });
}

Tracker::~Tracker() {
    if (_nextPass != 0 && AnalyticsContext::Exists())
        AnalyticsContext::Current().Loop().Cancel(_nextPass);
    {
        std::lock_guard lock(_jobMutex);
        _stopping = true;
    }
    _jobChanged.notify_all();
    _appendWorker.join();
    {
        std::lock_guard lock(_syncMutex);
        _syncStopping = true;
    }
    _syncChanged.notify_all();
    _syncWorker.join();
    std::lock_guard lock(_fileAccess);
    _currentFile.Sync();
    _currentFile.Close();
}

void Tracker::Init(const AnalyticsConfig& config) {
    if (_started) return;
    _started = true;
    // 1. The append worker reads the settings under the file lock.
    {
        std::lock_guard lock(_fileAccess);
        _config = config;
        _enabledEvents = _config.EnabledEvents();
        UpdateCurrentEventsFileName();
    }
    std::error_code ec;
    fs::create_directories(_persistenceFolder, ec);
    if (ec) {
        AnalyticsContext::Current().EngineLog().Error("analytics: cannot create the event folder " +
                                                      _persistenceFolder + ": " + ec.message());
    }
    // 2. The first pass at once, then one pass after each pause.
    std::weak_ptr<Tracker> weak = weak_from_this();
    _nextPass = AnalyticsContext::Current().Loop().PostAfter(0.0, [weak] {
        if (auto self = weak.lock()) {
            self->RetrieveAndSendEvents();
            self->ScheduleNextPass();
        }
    });
}

void Tracker::ScheduleNextPass() {
    std::weak_ptr<Tracker> weak = weak_from_this();
    _nextPass = AnalyticsContext::Current().Loop().PostAfter(_config.GetSenderWaitIntervalSeconds(),
                                                             [weak] {
                                                                 if (auto self = weak.lock()) {
                                                                     self->RetrieveAndSendEvents();
                                                                     self->ScheduleNextPass();
                                                                 }
                                                             });
}

void Tracker::UpdateCurrentEventsFileName() {
    Write("Events file name updated");
    _lastFilePath = NextFileName();
    _eventNumberInFile = 0;
    // The file stops being current: flush it to the device, off this thread.
    if (_currentFile.IsOpen()) {
        {
            std::lock_guard lock(_syncMutex);
            _toSync.push_back(std::move(_currentFile));
        }
        _currentFilePath.clear();
        _syncChanged.notify_all();
    }
}

void Tracker::RunSyncs() {
    for (;;) {
        AppendFile file;
        {
            std::unique_lock lock(_syncMutex);
            _syncChanged.wait(lock, [&] { return !_toSync.empty() || _syncStopping; });
            if (_toSync.empty()) return;
            file = std::move(_toSync.front());
            _toSync.pop_front();
        }
        file.Sync();
        file.Close();
    }
}

std::string Tracker::NextFileName() {
    using namespace std::chrono;
    auto now = duration_cast<std::chrono::seconds>(
        AnalyticsContext::Current().Clock().Now().time_since_epoch());
    // Two rotations in one second would give the same name, and new events would go to a file that
    // a pass has read and will delete; the next free second keeps the name's form and its order.
    for (std::int64_t s = std::max<std::int64_t>(now.count(), _lastFileSecond + 1);; ++s) {
        std::string path = _persistenceFolder + "events_" + std::to_string(s) + ".jsonl";
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            _lastFileSecond = s;
            return path;
        }
    }
}

std::shared_future<void> Tracker::TrackEvent(Event event) {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    // 1.
    if (!_enabledEvents.empty() && std::find(_enabledEvents.begin(), _enabledEvents.end(),
                                             event.GetName()) == _enabledEvents.end()) {
        done->set_value();
        return future;
    }
    // 2.
    Write("Track event: " + event.ToString());
    // 3. On the worker.
    Job job;
    job.event = std::move(event);
    job.done = std::move(done);
    PushJob(std::move(job));
    return future;
}

void Tracker::PushJob(Job job) {
    {
        std::lock_guard lock(_jobMutex);
        _jobs.push_back(std::move(job));
    }
    _jobChanged.notify_all();
}

void Tracker::RunAppends() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_jobMutex);
            // Stopping still writes out every job already queued.
            _jobChanged.wait(lock, [&] { return !_jobs.empty() || _stopping; });
            if (_jobs.empty()) return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
            ++_jobsRunning;
        }
        if (job.event) {
            std::lock_guard fileLock(_fileAccess);
            Append(*job.event);
        }
        if (job.done) job.done->set_value();
        {
            std::lock_guard lock(_jobMutex);
            --_jobsRunning;
        }
        _jobChanged.notify_all();
    }
}

bool Tracker::OpenCurrentFile() {
    if (_currentFile.IsOpen() && _currentFilePath == _lastFilePath) return true;
    if (_currentFile.IsOpen()) {
        _currentFile.Sync();
        _currentFile.Close();
    }
    _currentFilePath = _lastFilePath;
    if (!_currentFile.Open(_currentFilePath)) {
        AnalyticsContext::Current().EngineLog().Error("analytics: cannot open the event file " +
                                                      _currentFilePath + ": " +
                                                      _currentFile.Error());
        _currentFilePath.clear();
        return false;
    }
    // A line torn by an earlier crash must not swallow the next event.
    _currentFileNeedsNewLine = !_currentFile.EndsWithLineFeed();
    return true;
}

void Tracker::Append(const Event& event) {
    std::string json = event.ToJson();
    Write("Track event: " + json);
    if (OpenCurrentFile()) {
        std::string line;
        line.reserve(json.size() + 2);
        if (_currentFileNeedsNewLine) line += '\n';
        line += json;
        line += '\n';
        if (_currentFile.Write(line)) {
            _currentFileNeedsNewLine = false;
            _eventsWritten.fetch_add(1);
        } else {
            // Part of the line may be on disk; the next one starts afresh.
            _currentFileNeedsNewLine = true;
            AnalyticsContext::Current().EngineLog().Error(
                "analytics: cannot append to " + _currentFilePath + ": " + _currentFile.Error() +
                "; the event is lost");
        }
    }
    ++_eventNumberInFile;
    // One more event than the limit goes into a file before the next one starts: kept as it was.
    if (_eventNumberInFile > _config.GetMaxNumberOfEventsPerFile()) UpdateCurrentEventsFileName();
}

bool Tracker::WaitForAppends(double timeoutSeconds) const {
    std::unique_lock lock(_jobMutex);
    return _jobChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                [&] { return _jobs.empty() && _jobsRunning == 0; });
}

std::vector<std::string> Tracker::ListEventFiles() const {
    std::vector<std::pair<std::int64_t, std::string>> files;
    std::error_code ec;
    for (fs::directory_iterator it(_persistenceFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string path = it->path().string();
        files.emplace_back(FileCreationTimeNs(path), path);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (auto& file : files) paths.push_back(std::move(file.second));
    return paths;
}

void Tracker::RetrieveAndSendEvents() {
    // 1.
    Write("Retrieve events");
    // 2.
    std::vector<std::string> files = ListEventFiles();
    // 3. Under the file lock, so that no append is half way through choosing its file.
    if (!files.empty()) {
        std::lock_guard lock(_fileAccess);
        UpdateCurrentEventsFileName();
    }
    // 4. Files wait their turn for an upload slot in this order.
    for (const std::string& file : files) {
        if (SaveFileToSend(file)) _sendQueue.push_back(file);
    }
    PumpSends();
}

bool Tracker::SaveFileToSend(const std::string& path) {
    std::string name = FileName(path);
    std::string key = FILE_KEY_PREFIX + name;
    std::lock_guard lock(_queueMutex);
    auto it = _queue.find(key);
    if (it != _queue.end()) {
        FileProcessInfo& info = it->second;
        if (info.Status == FileProcessStatus::InProcess) {
            Write("The file '" + name + "' is being processed");
            return false;
        }
        if (info.NextProcessDate &&
            *info.NextProcessDate > AnalyticsContext::Current().Clock().Monotonic()) {
            Write("Too early to reprocess the file '" + name + "'");
            return false;
        }
        // In process again until this upload ends, so that the next pass does not send it twice.
        info.Status = FileProcessStatus::InProcess;
        return true;
    }
    _queue.emplace(key, FileProcessInfo{FileProcessStatus::InProcess, std::nullopt, 0});
    return true;
}

void Tracker::PumpSends() {
    while (_uploadsInFlight < MAX_UPLOADS_IN_FLIGHT && !_sendQueue.empty()) {
        std::string path = std::move(_sendQueue.front());
        _sendQueue.pop_front();
        std::vector<std::string> lines;
        {
            std::lock_guard lock(_fileAccess);
            Write("Found '" + FileName(path) + "' File");
            std::ifstream in(path, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            // A file that exists but cannot be read now (out of descriptors, an I/O error) is
            // not an empty file: keep it for a later pass instead of deleting its events.
            std::error_code existsError;
            if ((!in.is_open() || in.bad()) && fs::exists(path, existsError)) {
                Write("Cannot read '" + FileName(path) + "' File, keeping it for the next pass");
                std::lock_guard queueLock(_queueMutex);
                _queue.erase(FILE_KEY_PREFIX + FileName(path));
                continue;
            }
            std::size_t start = 0;
            for (;;) {
                std::size_t end = content.find('\n', start);
                // Text after the last line feed is a line torn by a crash mid-append: never a whole
                // event.
                if (end == std::string::npos) break;
                if (end > start) lines.push_back(content.substr(start, end - start));
                start = end + 1;
            }
        }
        SendAndDeleteFiles(std::move(lines), path);
    }
}

void Tracker::SendAndDeleteFiles(std::vector<std::string> lines, const std::string& path) {
    std::string name = FileName(path);
    std::string key = FILE_KEY_PREFIX + name;
    // 1. A file without a single whole line holds no event: remove it instead of keeping it
    // "being processed" for ever.
    if (lines.empty()) {
        std::lock_guard lock(_fileAccess);
        Write("No events in '" + name + "' File, deleting it");
        {
            std::lock_guard queueLock(_queueMutex);
            _queue.erase(key);
        }
        std::error_code ec;
        fs::remove(path, ec);
        return;
    }
    // 2.
    Write("Send and delete file '" + name + "' File");
    ++_uploadsInFlight;
    std::size_t count = lines.size();
    std::weak_ptr<Tracker> weak = weak_from_this();
    AnalyticsApi::SendEvents(lines, [weak, path, name, key, count](bool success) {
        auto self = weak.lock();
        if (!self) return;
        --self->_uploadsInFlight;
        if (success) {
            // 3.
            std::lock_guard lock(self->_fileAccess);
            Write("Delete file: '" + name + "' File");
            {
                std::lock_guard queueLock(self->_queueMutex);
                self->_queue.erase(key);
            }
            std::error_code ec;
            fs::remove(path, ec);
            ++self->_filesUploaded;
            self->_eventsUploaded += static_cast<std::int64_t>(count);
        } else {
            // 4.
            std::lock_guard queueLock(self->_queueMutex);
            auto it = self->_queue.find(key);
            if (it != self->_queue.end()) {
                FileProcessInfo& info = it->second;
                info.Status = FileProcessStatus::Waiting;
                ++info.NumberOfTries;
                int delay = info.NumberOfTries < 7 ? BACK_OFF_DELAYS[info.NumberOfTries]
                                                   : BACK_OFF_DELAYS[6];
                Write("Retry pushing '" + name + "' file in " + std::to_string(delay) + " seconds");
                info.NextProcessDate = AnalyticsContext::Current().Clock().Monotonic() + delay;
            }
        }
        self->PumpSends();
    });
}

std::string Tracker::LastFilePath() const {
    std::lock_guard lock(_fileAccess);
    return _lastFilePath;
}

int Tracker::EventNumberInFile() const {
    std::lock_guard lock(_fileAccess);
    return _eventNumberInFile;
}

std::optional<FileProcessInfo> Tracker::FileState(const std::string& fileName) const {
    std::lock_guard lock(_queueMutex);
    auto it = _queue.find(FILE_KEY_PREFIX + fileName);
    if (it == _queue.end()) return std::nullopt;
    return it->second;
}

std::size_t Tracker::FilesLeft() const {
    std::size_t pending = 0;
    {
        std::lock_guard lock(_jobMutex);
        for (const Job& job : _jobs) pending += job.event ? 1 : 0;
    }
    std::error_code ec;
    std::size_t files = 0;
    for (fs::directory_iterator it(_persistenceFolder, ec), end; !ec && it != end; it.increment(ec))
        ++files;
    return files + (pending > 0 ? 1 : 0);
}

}  // namespace tether
