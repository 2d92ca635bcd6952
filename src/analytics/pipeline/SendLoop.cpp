#include "analytics/pipeline/SendLoop.h"

#include <algorithm>
#include <span>

#include "analytics/pipeline/detail/EventFileName.h"

namespace tether {

SendLoop::SendLoop(EventFileWriter& writer, UploadQueue& queue, AnalyticsApi& api,
                   const IClock& clock, MainLoop& mainLoop, const AnalyticsLogger& logger)
    : _writer(writer),
      _queue(queue),
      _api(api),
      _clock(clock),
      _mainLoop(mainLoop),
      _logger(logger) {}

SendLoop::~SendLoop() {
    Stop();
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

void SendLoop::Stop() {
    *_alive = false;
    if (_nextPass != 0) _mainLoop.Cancel(_nextPass);
    if (_probeWake != 0) _mainLoop.Cancel(_probeWake);
    _nextPass = _probeWake = 0;
    _waiting.clear();
    _readAhead = 0;
}

void SendLoop::PassFiles::Fill(const std::vector<std::string>& list) {
    if (list.empty()) return;
    folder = list[0].substr(0, list[0].size() - detail::FileNameOf(list[0]).size());
    texts.reserve(list.size() * (detail::FileNameOf(list[0]).size() + 1));
    ends.reserve(list.size());
    elsewhere.reserve(list.size());
    // Each path is a block of its own on the heap, and by the next pass they have left the cache:
    // those a few places ahead are fetched while this one is copied.
    constexpr std::size_t AHEAD = 8;
    for (std::size_t i = 0; i < std::min(AHEAD, list.size()); ++i)
        __builtin_prefetch(list[i].data());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i + AHEAD < list.size()) __builtin_prefetch(list[i + AHEAD].data());
        std::string_view path = list[i];
        std::string_view name = detail::FileNameOf(path);
        bool inFolder = path.substr(0, path.size() - name.size()) == folder;
        texts += inFolder ? name : path;
        ends.push_back(static_cast<std::uint32_t>(texts.size()));
        elsewhere.push_back(!inFolder);
    }
    keys.reserve(list.size());
    for (std::size_t i = 0, begin = 0; i < list.size(); begin = ends[i++]) {
        std::string_view text = std::string_view(texts).substr(begin, ends[i] - begin);
        keys.push_back(UploadQueue::KeyOf(detail::FileNameOf(text)));
    }
}

std::string SendLoop::PassFiles::Path(std::size_t i) const {
    std::size_t begin = i == 0 ? 0 : ends[i - 1];
    std::string_view text = std::string_view(texts).substr(begin, ends[i] - begin);
    if (elsewhere[i]) return std::string(text);
    std::string path;
    path.reserve(folder.size() + text.size());
    return path.append(folder).append(text);
}

void SendLoop::RetrieveAndSendEvents() {
    if (!*_alive) return;
    ++_passes;
    Log("Retrieve events");
    // Their answers come on the main loop, so the list stays as it is while this walks it.
    for (const std::string& path : _undeleted) Delete(path);
    // The writer's index, oldest first; the current file is finished first when any
    // file exists.
    std::shared_ptr<const std::vector<std::string>> list = _writer.FinishPass();
    if (std::uint64_t version = _writer.FinishedVersion(); !_files || version != _filesVersion) {
        auto files = std::make_shared<PassFiles>();
        files->Fill(*list);
        _files = std::move(files);
        _filesVersion = version;
    }
    list.reset();
    double now = _clock.Monotonic();
    // Each file has its own line, in the order of the files. Those of the files left alone are
    // written on the writer's worker, between the reads this pass starts (whose worker writes
    // their "Found" lines), so that a long backlog costs the frame no formatting.
    _queue.TakeEach(_files->keys, now, _decisions);
    const std::size_t count = _decisions.size();
    std::size_t skippedFrom = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (_decisions[i] != SendDecision::Send) continue;
        LogSkipped(skippedFrom, i);
        skippedFrom = i + 1;
        // Files wait their turn for an upload slot in this order.
        if (_waiting.empty() || _waiting.back().pass != _passes)
            _waiting.push_back(WaitingFiles{_passes, _files, {}, 0});
        _waiting.back().indexes.push_back(static_cast<std::uint32_t>(i));
        Pump();
    }
    LogSkipped(skippedFrom, count);
}

void SendLoop::LogSkipped(std::size_t from, std::size_t to) {
    if (from == to) return;
    // The worker gets the decisions of the files and names them from the pass's files, which
    // stay as they are: a long backlog costs this thread one copy of a byte per file.
    std::string decisions(reinterpret_cast<const char*>(_decisions.data() + from), to - from);
    const AnalyticsLogger* logger = &_logger;
    _writer.RunInOrder([logger, files = _files, from, decisions = std::move(decisions)] {
        std::string message;
        for (std::size_t k = 0; k < decisions.size(); ++k) {
            std::string_view name = files->keys[from + k].name;
            if (static_cast<SendDecision>(decisions[k]) == SendDecision::BeingProcessed) {
                message.assign("The file '").append(name).append("' is being processed");
            } else {
                message.assign("Too early to reprocess the file '").append(name).append("'");
            }
            logger->Write(detail::TRACKER_LOG_TAG, message);
        }
    });
}

void SendLoop::Pump() {
    double now = _clock.Monotonic();
    while (!_waiting.empty() && _health.MayStart(_inFlight, MAX_UPLOADS_IN_FLIGHT, now)) {
        WaitingFiles& front = _waiting.front();
        std::string path = front.files->Path(front.indexes[front.next]);
        if (++front.next == front.indexes.size()) _waiting.pop_front();
        if (_readAhead > 0) --_readAhead;
        ++_inFlight;
        _health.Started();
        std::weak_ptr<bool> alive = _alive;
        _writer.Read(path, [this, alive, path](EventFileWriter::ReadResult result) {
            if (auto live = alive.lock(); !live || !*live) return;
            OnRead(path, std::move(result));
        });
    }
    ReadAhead();
    if (!_waiting.empty() && _health.Failing() && _inFlight == 0) ScheduleProbe();
}

void SendLoop::ReadAhead() {
    std::size_t position = 0;
    for (const WaitingFiles& waiting : _waiting) {
        for (std::size_t k = waiting.next; k < waiting.indexes.size(); ++k, ++position) {
            if (position == EventFileStore::MAX_READ_AHEAD) return;
            if (position < _readAhead) continue;
            _writer.ReadAhead(waiting.files->Path(waiting.indexes[k]));
            ++_readAhead;
        }
    }
}

void SendLoop::ScheduleProbe() {
    if (_probeWake != 0) _mainLoop.Cancel(_probeWake);
    double delay = std::max(0.0, _health.NextProbeAt() - _clock.Monotonic());
    std::weak_ptr<bool> alive = _alive;
    _probeWake = _mainLoop.PostAfter(delay, [this, alive] {
        if (auto live = alive.lock(); !live || !*live) return;
        _probeWake = 0;
        Pump();
    });
}

void SendLoop::OnRead(const std::string& path, EventFileWriter::ReadResult result) {
    std::string name = detail::FileNameText(path);
    if (!result.readable) {
        Log("Cannot read '" + name + "' File, keeping it for the next pass");
        _queue.Forget(name);
        _health.Abandoned();
        Done();
        return;
    }
    SendAndDeleteFiles(std::move(result.lines), path);
}

void SendLoop::SendAndDeleteFiles(std::vector<std::string> lines, const std::string& path) {
    std::string name = detail::FileNameText(path);
    // A file without a single whole line holds no event: remove it instead of keeping it
    // "being processed" for ever.
    if (lines.empty()) {
        Log("No events in '" + name + "' File, deleting it");
        _queue.Forget(name);
        _health.Abandoned();
        Delete(path);
        Done();
        return;
    }
    Log("Send and delete file '" + name + "' File");
    auto upload = std::make_shared<Upload>();
    upload->path = path;
    upload->lines = std::move(lines);
    upload->ownRun = _writer.IsOwnFile(path);
    std::optional<FileProcessInfo> state = _queue.State(name);
    // A file that no longer has the lines it had when part of it went up is sent whole again.
    if (state && state->LinesAccepted < upload->lines.size())
        upload->accepted = state->LinesAccepted;
    upload->partEnd = upload->lines.size();
    SendPart(upload);
}

void SendLoop::SendPart(const std::shared_ptr<Upload>& upload) {
    std::span<const std::string> part(upload->lines.data() + upload->accepted,
                                      upload->partEnd - upload->accepted);
    std::weak_ptr<bool> alive = _alive;
    _api.SendEvents(part,
                    [this, alive, upload](bool success, long status, const std::string& error) {
                        if (auto live = alive.lock(); !live || !*live) return;
                        OnSent(upload, success, status, error);
                    });
}

void SendLoop::OnSent(const std::shared_ptr<Upload>& upload, bool success, long status,
                      const std::string& error) {
    std::string name = detail::FileNameText(upload->path);
    std::size_t partSize = upload->partEnd - upload->accepted;
    double now = _clock.Monotonic();
    _health.Answered(success, status, now);
    if (success) {
        _lastFailure.reset();
        _uploaded[upload->ownRun].events += static_cast<std::int64_t>(partSize);
        upload->accepted = upload->partEnd;
        if (upload->accepted < upload->lines.size()) {
            // The next part is no larger than the one the gateway just took.
            _queue.Accepted(name, upload->accepted);
            upload->partEnd = std::min(upload->lines.size(), upload->accepted + partSize);
            SendPart(upload);
            return;
        }
        // Only once every line has been taken.
        Log("Delete file: '" + name + "' File");
        _queue.Forget(name);
        Delete(upload->path);
        ++_uploaded[upload->ownRun].files;
        Done();
        return;
    }
    // Too large for the gateway: the same lines again, as two halves.
    if (status == 413 && partSize > 1) {
        upload->partEnd = upload->accepted + (partSize + 1) / 2;
        Log("Sending '" + name + "' file in smaller parts: the gateway refused " +
            std::to_string(partSize) + " events as too large (HTTP 413)");
        SendPart(upload);
        return;
    }
    // Whatever the status: a refused URL or key may be mended on the gateway's side later.
    if (std::optional<int> delay = _queue.Failed(name, now)) {
        Log("Retry pushing '" + name + "' file in " + std::to_string(*delay) + " seconds");
        _lastFailure = Failure{error, _health.Failing() ? _health.NextProbeAt() : now + *delay};
    }
    Done();
}

void SendLoop::Delete(const std::string& path) {
    std::weak_ptr<bool> alive = _alive;
    _writer.Remove(path, [this, alive, path](bool removed, const std::string& error) {
        if (auto live = alive.lock(); !live || !*live) return;
        OnRemoved(path, removed, error);
    });
}

void SendLoop::OnRemoved(const std::string& path, bool removed, const std::string& error) {
    auto it = std::find(_undeleted.begin(), _undeleted.end(), path);
    if (removed) {
        if (it == _undeleted.end()) return;
        _undeleted.erase(it);
        Log("Deleted '" + detail::FileNameText(path) + "' File at last");
        return;
    }
    if (it != _undeleted.end()) return;  // said once already
    _undeleted.push_back(path);
    Log("Cannot delete '" + detail::FileNameText(path) + "' File: " + error +
        "; it needs no more sending, so it is not sent again in this run, and its delete is "
        "tried again at every pass");
}

void SendLoop::Done() {
    --_inFlight;
    Pump();
}

}  // namespace tether
