#include "analytics/pipeline/UploadQueue.h"

#include <algorithm>
#include <utility>

#include "analytics/pipeline/detail/EventFileName.h"

namespace tether {

namespace {

// The n of "events_<n>.jsonl" when it is written as numbers are (no leading zero) and below
// 10^18; -1 otherwise, so that two names never share a number.
std::int64_t FileNumber(std::string_view name) {
    std::optional<std::string_view> digits = detail::EventFileDigits(name);
    if (!digits || digits->size() > 18 || (digits->front() == '0' && digits->size() > 1)) return -1;
    std::int64_t number = 0;
    for (char c : *digits) number = number * 10 + (c - '0');
    return number;
}

SendDecision TakeEntry(FileProcessInfo& info, double now) {
    if (info.Status == FileProcessStatus::InProcess) return SendDecision::BeingProcessed;
    if (info.NextProcessDate && *info.NextProcessDate > now) return SendDecision::TooEarly;
    // In process again until this upload ends, so that the next pass does not send it twice.
    info.Status = FileProcessStatus::InProcess;
    return SendDecision::Send;
}

}  // namespace

int UploadQueue::BackOffDelay(int numberOfTries) {
    // The first entry (0) is never used: a file has failed at least once when it waits.
    // Past the last delay, the last one again.
    constexpr int LAST = static_cast<int>(std::size(BACK_OFF_DELAYS)) - 1;
    return BACK_OFF_DELAYS[std::clamp(numberOfTries, 0, LAST)];
}

std::size_t UploadQueue::Home(std::int64_t number) const {
    // Fibonacci hashing: file numbers are seconds, often one after another.
    return static_cast<std::size_t>(static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ull) &
           (_slots.size() - 1);
}

std::size_t UploadQueue::Probe(std::int64_t number) const {
    std::size_t mask = _slots.size() - 1;
    std::size_t at = Home(number);
    std::size_t firstRemoved = _slots.size();
    for (;; at = (at + 1) & mask) {
        std::int64_t key = _slots[at].key;
        if (key == number) return at;
        if (key == EMPTY) return firstRemoved < _slots.size() ? firstRemoved : at;
        if (key == REMOVED && firstRemoved == _slots.size()) firstRemoved = at;
    }
}

void UploadQueue::Grow(std::size_t entries) {
    // At most 70% of the slots taken or marked, so that every probe ends at an empty one soon.
    if ((std::max(_used, entries) + _removed + 1) * 10 <= _slots.size() * 7) return;
    std::size_t size = _slots.empty() ? 64 : _slots.size();
    while ((std::max(_used, entries) + 1) * 10 > size * 5) size *= 2;
    std::vector<Slot> old(size);
    old.swap(_slots);
    _removed = 0;
    for (const Slot& slot : old) {
        if (slot.key >= 0) _slots[Probe(slot.key)] = slot;
    }
}

UploadQueue::Slot* UploadQueue::FindSlot(std::int64_t number) {
    return const_cast<Slot*>(std::as_const(*this).FindSlot(number));
}

const UploadQueue::Slot* UploadQueue::FindSlot(std::int64_t number) const {
    if (_slots.empty()) return nullptr;
    const Slot& slot = _slots[Probe(number)];
    return slot.key == number ? &slot : nullptr;
}

UploadQueue::FileKey UploadQueue::KeyOf(std::string_view fileName) {
    return FileKey{FileNumber(fileName), fileName};
}

SendDecision UploadQueue::TakeLocked(const FileKey& file, double now) {
    if (file.number < 0) {
        auto it = _others.find(file.name);
        if (it != _others.end()) return TakeEntry(it->second, now);
        _others.emplace(std::string(file.name), FileProcessInfo{});
        return SendDecision::Send;
    }
    if (!_slots.empty()) {
        Slot& slot = _slots[Probe(file.number)];
        if (slot.key == file.number) {
            if (slot.gate == IN_PROCESS) return SendDecision::BeingProcessed;
            if (slot.gate > now) return SendDecision::TooEarly;
            // In process again until this upload ends; the date and tries stay in its extra.
            slot.gate = IN_PROCESS;
            return SendDecision::Send;
        }
    }
    Grow();
    Slot& slot = _slots[Probe(file.number)];
    if (slot.key == REMOVED) --_removed;
    slot.key = file.number;
    slot.gate = IN_PROCESS;
    ++_used;
    return SendDecision::Send;
}

SendDecision UploadQueue::Take(std::string_view fileName, double now) {
    std::lock_guard lock(_mutex);
    return TakeLocked(KeyOf(fileName), now);
}

void UploadQueue::TakeEach(std::span<const FileKey> files, double now,
                           std::vector<SendDecision>& decisions) {
    decisions.resize(files.size());
    // Passes are seconds apart, and by the next one the table has left the cache: one miss after
    // another cost a backlog of a thousand files most of its pass. The slots of the files a few
    // places ahead are fetched while this one is decided.
    constexpr std::size_t AHEAD = 8;
    std::lock_guard lock(_mutex);
    // The first pass over a backlog makes an entry for each file: the table grows to them once
    // instead of doubling again and again on the way.
    if (!files.empty()) Grow(files.size());
    for (std::size_t i = 0; i < std::min(AHEAD, files.size()); ++i) {
        if (files[i].number >= 0) __builtin_prefetch(&_slots[Home(files[i].number)]);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i + AHEAD < files.size() && files[i + AHEAD].number >= 0)
            __builtin_prefetch(&_slots[Home(files[i + AHEAD].number)]);
        decisions[i] = TakeLocked(files[i], now);
    }
}

void UploadQueue::TakeEach(std::span<const std::string> paths, double now,
                           std::vector<SendDecision>& decisions) {
    std::vector<FileKey> files;
    files.reserve(paths.size());
    for (const std::string& path : paths) files.push_back(KeyOf(detail::FileNameOf(path)));
    TakeEach(files, now, decisions);
}

std::optional<int> UploadQueue::Failed(const std::string& fileName, double now) {
    std::lock_guard lock(_mutex);
    FileKey file = KeyOf(fileName);
    int tries;
    if (file.number < 0) {
        auto it = _others.find(fileName);
        if (it == _others.end()) return std::nullopt;
        FileProcessInfo& info = it->second;
        info.Status = FileProcessStatus::Waiting;
        tries = ++info.NumberOfTries;
        info.NextProcessDate = NextProcessDate(tries, now);
    } else {
        Slot* slot = FindSlot(file.number);
        if (!slot) return std::nullopt;
        Extra& extra = _extras[file.number];
        tries = ++extra.numberOfTries;
        extra.nextProcessDate = NextProcessDate(tries, now);
        slot->gate = *extra.nextProcessDate;
    }
    return BackOffDelay(tries);
}

void UploadQueue::Accepted(const std::string& fileName, std::size_t lines) {
    std::lock_guard lock(_mutex);
    FileKey file = KeyOf(fileName);
    if (file.number < 0) {
        if (auto it = _others.find(fileName); it != _others.end()) it->second.LinesAccepted = lines;
    } else if (FindSlot(file.number)) {
        _extras[file.number].linesAccepted = lines;
    }
}

void UploadQueue::Forget(const std::string& fileName) {
    std::lock_guard lock(_mutex);
    std::int64_t number = FileNumber(fileName);
    if (number < 0) {
        _others.erase(std::string(fileName));
        return;
    }
    Slot* slot = FindSlot(number);
    if (!slot) return;
    slot->key = REMOVED;
    _extras.erase(number);
    --_used;
    ++_removed;
}

std::optional<FileProcessInfo> UploadQueue::State(const std::string& fileName) const {
    std::lock_guard lock(_mutex);
    std::int64_t number = FileNumber(fileName);
    if (number < 0) {
        auto it = _others.find(fileName);
        if (it == _others.end()) return std::nullopt;
        return it->second;
    }
    const Slot* slot = FindSlot(number);
    if (!slot) return std::nullopt;
    FileProcessInfo info;
    info.Status =
        slot->gate == IN_PROCESS ? FileProcessStatus::InProcess : FileProcessStatus::Waiting;
    if (auto it = _extras.find(number); it != _extras.end()) {
        info.NextProcessDate = it->second.nextProcessDate;
        info.NumberOfTries = it->second.numberOfTries;
        info.LinesAccepted = it->second.linesAccepted;
    }
    return info;
}

}  // namespace tether
