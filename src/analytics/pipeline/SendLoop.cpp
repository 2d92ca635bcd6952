#include "analytics/pipeline/SendLoop.h"

#include <filesystem>

namespace tether {

namespace {

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// One line for all the files a pass leaves alone: the Part's own text when there is one file.
std::string SkippedLine(const std::vector<std::string>& names, const char* oneFile,
                        const char* oneFileEnd, const char* manyFiles) {
    if (names.size() == 1) return oneFile + names[0] + oneFileEnd;
    return std::to_string(names.size()) + manyFiles + names.front() + "' to '" + names.back() + "'";
}

}  // namespace

SendLoop::SendLoop(EventFileWriter& writer, UploadQueue& queue, AnalyticsApi& api,
                   const IClock& clock, MainLoop& mainLoop, const AnalyticsLogger& logger)
    : _writer(writer),
      _queue(queue),
      _api(api),
      _clock(clock),
      _mainLoop(mainLoop),
      _logger(logger) {}

SendLoop::~SendLoop() {
    *_alive = false;
    if (_nextPass != 0) _mainLoop.Cancel(_nextPass);
}

void SendLoop::Start(int waitIntervalSeconds) {
    _waitIntervalSeconds = waitIntervalSeconds;
    SchedulePass(0.0);
}

void SendLoop::SchedulePass(double delaySeconds) {
    std::weak_ptr<bool> alive = _alive;
    _nextPass = _mainLoop.PostAfter(delaySeconds, [this, alive] {
        if (auto live = alive.lock(); !live || !*live) return;
        RetrieveAndSendEvents();
        SchedulePass(_waitIntervalSeconds);
    });
}

void SendLoop::RetrieveAndSendEvents() {
    // 1.
    Log("Retrieve events");
    // 2. and 3. The writer's index, oldest first; the current file is finished first when any
    // file exists.
    std::vector<std::string> files = _writer.FinishPass();
    // 4. Files wait their turn for an upload slot in this order.
    double now = _clock.Monotonic();
    std::vector<std::string> beingProcessed;
    std::vector<std::string> tooEarly;
    for (const std::string& path : files) {
        std::string name = FileName(path);
        switch (_queue.Take(name, now)) {
            case SendDecision::Send:
                _waiting.push_back(path);
                break;
            case SendDecision::BeingProcessed:
                beingProcessed.push_back(name);
                break;
            case SendDecision::TooEarly:
                tooEarly.push_back(name);
                break;
        }
    }
    if (!beingProcessed.empty()) {
        Log(SkippedLine(beingProcessed, "The file '", "' is being processed",
                        " files are being processed, from '"));
    }
    if (!tooEarly.empty()) {
        Log(SkippedLine(tooEarly, "Too early to reprocess the file '", "'",
                        " files are too early to reprocess, from '"));
    }
    Pump();
}

void SendLoop::Pump() {
    while (_inFlight < MAX_UPLOADS_IN_FLIGHT && !_waiting.empty()) {
        std::string path = std::move(_waiting.front());
        _waiting.pop_front();
        ++_inFlight;
        std::weak_ptr<bool> alive = _alive;
        _writer.Read(path, [this, alive, path](EventFileWriter::ReadResult result) {
            if (auto live = alive.lock(); !live || !*live) return;
            OnRead(path, std::move(result));
        });
    }
}

void SendLoop::OnRead(const std::string& path, EventFileWriter::ReadResult result) {
    std::string name = FileName(path);
    if (!result.readable) {
        Log("Cannot read '" + name + "' File, keeping it for the next pass");
        _queue.Forget(name);
        Done();
        return;
    }
    SendAndDeleteFiles(std::move(result.lines), path);
}

void SendLoop::SendAndDeleteFiles(std::vector<std::string> lines, const std::string& path) {
    std::string name = FileName(path);
    // 1. A file without a single whole line holds no event: remove it instead of keeping it
    // "being processed" for ever.
    if (lines.empty()) {
        Log("No events in '" + name + "' File, deleting it");
        _queue.Forget(name);
        _writer.Remove(path, nullptr);
        Done();
        return;
    }
    // 2.
    Log("Send and delete file '" + name + "' File");
    std::size_t count = lines.size();
    std::weak_ptr<bool> alive = _alive;
    _api.SendEvents(lines, [this, alive, path, count](bool success) {
        if (auto live = alive.lock(); !live || !*live) return;
        OnSent(path, count, success);
    });
}

void SendLoop::OnSent(const std::string& path, std::size_t count, bool success) {
    std::string name = FileName(path);
    if (success) {
        // 3.
        Log("Delete file: '" + name + "' File");
        _queue.Forget(name);
        _writer.Remove(path, nullptr);
        ++_filesUploaded;
        _eventsUploaded += static_cast<std::int64_t>(count);
    } else if (std::optional<int> delay = _queue.Failed(name, _clock.Monotonic())) {
        // 4.
        Log("Retry pushing '" + name + "' file in " + std::to_string(*delay) + " seconds");
    }
    Done();
}

void SendLoop::Done() {
    --_inFlight;
    Pump();
}

}  // namespace tether
