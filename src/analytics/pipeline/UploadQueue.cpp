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
    for (Slot& slot : old) {
        if (slot.key >= 0) _slots[Probe(slot.key)] = std::move(slot);
    }
}

FileProcessInfo* UploadQueue::Find(std::string_view fileName) {
    return const_cast<FileProcessInfo*>(std::as_const(*this).Find(fileName));
}

const FileProcessInfo* UploadQueue::Find(std::string_view fileName) const {
    std::int64_t number = FileNumber(fileName);
    if (number < 0) {
        auto it = _others.find(fileName);
        return it == _others.end() ? nullptr : &it->second;
    }
    if (_slots.empty()) return nullptr;
    const Slot& slot = _slots[Probe(number)];
    return slot.key == number ? &slot.info : nullptr;
}

SendDecision UploadQueue::TakeLocked(std::string_view fileName, double now) {
    return TakeLocked(fileName, FileNumber(fileName), now);
}

SendDecision UploadQueue::TakeLocked(std::string_view fileName, std::int64_t number, double now) {
    if (number < 0) {
        auto it = _others.find(fileName);
        if (it != _others.end()) return TakeEntry(it->second, now);
        _others.emplace(std::string(fileName), FileProcessInfo{});
        return SendDecision::Send;
    }
    if (!_slots.empty()) {
        Slot& slot = _slots[Probe(number)];
        if (slot.key == number) return TakeEntry(slot.info, now);
    }
    Grow();
    Slot& slot = _slots[Probe(number)];
    if (slot.key == REMOVED) --_removed;
    slot.key = number;
    slot.info = FileProcessInfo{};
    ++_used;
    return SendDecision::Send;
}

SendDecision UploadQueue::Take(std::string_view fileName, double now) {
    std::lock_guard lock(_mutex);
    return TakeLocked(fileName, now);
}

void UploadQueue::TakeEach(std::span<const std::string> paths, double now,
                           std::vector<SendDecision>& decisions) {
    decisions.resize(paths.size());
    // Passes are seconds apart, and by the next one the table has left the cache: one miss after
    // another cost a backlog of a thousand files most of its pass. The slots of the files a few
    // places ahead are fetched while this one is decided.
    constexpr std::size_t AHEAD = 8;
    struct Ahead {
        std::string_view name;
        std::int64_t number;
    };
    Ahead ahead[AHEAD];
    std::lock_guard lock(_mutex);
    // The first pass over a backlog makes an entry for each file: the table grows to them once
    // instead of doubling again and again on the way.
    if (!paths.empty()) Grow(paths.size());
    auto fetch = [&](std::size_t i) {
        Ahead& next = ahead[i % AHEAD];
        next.name = detail::FileNameOf(paths[i]);
        next.number = FileNumber(next.name);
        if (next.number >= 0 && !_slots.empty()) __builtin_prefetch(&_slots[Home(next.number)]);
    };
    for (std::size_t i = 0; i < std::min(AHEAD, paths.size()); ++i) fetch(i);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Ahead current = ahead[i % AHEAD];
        if (i + AHEAD < paths.size()) fetch(i + AHEAD);
        decisions[i] = TakeLocked(current.name, current.number, now);
    }
}

std::optional<int> UploadQueue::Failed(const std::string& fileName, double now) {
    std::lock_guard lock(_mutex);
    FileProcessInfo* info = Find(fileName);
    if (!info) return std::nullopt;
    info->Status = FileProcessStatus::Waiting;
    ++info->NumberOfTries;
    int delay = BackOffDelay(info->NumberOfTries);
    info->NextProcessDate = NextProcessDate(info->NumberOfTries, now);
    return delay;
}

void UploadQueue::Accepted(const std::string& fileName, std::size_t lines) {
    std::lock_guard lock(_mutex);
    if (FileProcessInfo* info = Find(fileName)) info->LinesAccepted = lines;
}

void UploadQueue::Forget(const std::string& fileName) {
    std::lock_guard lock(_mutex);
    std::int64_t number = FileNumber(fileName);
    if (number < 0) {
        _others.erase(std::string(fileName));
        return;
    }
    if (_slots.empty()) return;
    Slot& slot = _slots[Probe(number)];
    if (slot.key != number) return;
    slot.key = REMOVED;
    slot.info = FileProcessInfo{};
    --_used;
    ++_removed;
}

std::optional<FileProcessInfo> UploadQueue::State(const std::string& fileName) const {
    std::lock_guard lock(_mutex);
    const FileProcessInfo* info = Find(fileName);
    if (!info) return std::nullopt;
    return *info;
}

}  // namespace tether
