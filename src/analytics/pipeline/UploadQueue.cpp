#include "analytics/pipeline/UploadQueue.h"

namespace tether {

int UploadQueue::BackOffDelay(int numberOfTries) {
    // The first entry (0) is never used: a file has failed at least once when it waits.
    return numberOfTries < 7 ? BACK_OFF_DELAYS[numberOfTries < 0 ? 0 : numberOfTries]
                             : BACK_OFF_DELAYS[6];
}

SendDecision UploadQueue::Take(std::string_view fileName, double now) {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(fileName);
    if (it == _entries.end()) {
        _entries.emplace(std::string(fileName), FileProcessInfo{});
        return SendDecision::Send;
    }
    FileProcessInfo& info = it->second;
    if (info.Status == FileProcessStatus::InProcess) return SendDecision::BeingProcessed;
    if (info.NextProcessDate && *info.NextProcessDate > now) return SendDecision::TooEarly;
    // In process again until this upload ends, so that the next pass does not send it twice.
    info.Status = FileProcessStatus::InProcess;
    return SendDecision::Send;
}

std::optional<int> UploadQueue::Failed(const std::string& fileName, double now) {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(fileName);
    if (it == _entries.end()) return std::nullopt;
    FileProcessInfo& info = it->second;
    info.Status = FileProcessStatus::Waiting;
    ++info.NumberOfTries;
    int delay = BackOffDelay(info.NumberOfTries);
    info.NextProcessDate = NextProcessDate(info.NumberOfTries, now);
    return delay;
}

void UploadQueue::Accepted(const std::string& fileName, std::size_t lines) {
    std::lock_guard lock(_mutex);
    if (auto it = _entries.find(fileName); it != _entries.end()) it->second.LinesAccepted = lines;
}

void UploadQueue::Forget(const std::string& fileName) {
    std::lock_guard lock(_mutex);
    _entries.erase(fileName);
}

std::optional<FileProcessInfo> UploadQueue::State(const std::string& fileName) const {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(fileName);
    if (it == _entries.end()) return std::nullopt;
    return it->second;
}

}  // namespace tether
