#pragma once
// The upload state of each event file (the "concurrent dictionary" of the send loop) and the
// back-off between failed tries. No thread, file or clock of its own: the send loop hands in the
// time. States change on the main thread; other threads may read them.
//
// A pass asks about every file waiting, a thousand or more, on the main thread: the states are
// kept in one flat table keyed by the number in the file's name ("events_<n>.jsonl"), so that a
// pass touches one slot per file and takes the lock once; a name of another form has its entry
// in a small ordered map beside it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/pipeline/FileProcessInfo.h"

namespace tether {

enum class SendDecision : std::uint8_t {
    Send,            // no upload of this file is running and its retry date has passed
    BeingProcessed,  // an upload of it is running
    TooEarly,        // it failed and its retry date lies ahead
};

class UploadQueue {
  public:
    static constexpr int BACK_OFF_DELAYS[7] = {0, 4, 8, 15, 30, 60, 90};

    // Seconds to wait after the numberOfTries-th failure: 4, 8, 15, 30, 60, then 90 for ever.
    static int BackOffDelay(int numberOfTries);
    // When a file that has failed numberOfTries times may go again (monotonic seconds).
    static double NextProcessDate(int numberOfTries, double now) {
        return now + BackOffDelay(numberOfTries);
    }

    // Whether the file may be sent now; a file that may is marked in process.
    SendDecision Take(std::string_view fileName, double now);
    // Take for the file of each path (its name: what follows the last '/'), in order, under one
    // lock: decisions[i] is that of paths[i].
    void TakeEach(std::span<const std::string> paths, double now,
                  std::vector<SendDecision>& decisions);
    // An upload failed: the file waits. Gives the delay before its next try, or nullopt when the
    // file has no entry.
    std::optional<int> Failed(const std::string& fileName, double now);
    // The gateway took the file's first `lines` lines; a later try starts after them.
    void Accepted(const std::string& fileName, std::size_t lines);
    // The file is gone (delivered, or it held no event): its entry goes.
    void Forget(const std::string& fileName);

    std::optional<FileProcessInfo> State(const std::string& fileName) const;

  private:
    static constexpr std::int64_t EMPTY = -1;
    static constexpr std::int64_t REMOVED = -2;
    struct Slot {
        std::int64_t key = EMPTY;  // the file's number, or EMPTY or REMOVED
        FileProcessInfo info;
    };

    // Caller holds _mutex.
    SendDecision TakeLocked(std::string_view fileName, double now);
    // number: FileNumber(fileName), worked out already.
    SendDecision TakeLocked(std::string_view fileName, std::int64_t number, double now);
    FileProcessInfo* Find(std::string_view fileName);
    const FileProcessInfo* Find(std::string_view fileName) const;
    // The slot a probe for number starts at (the table is not empty).
    std::size_t Home(std::int64_t number) const;
    // Where the slot of number is, or of the first free slot on its way when it has none.
    std::size_t Probe(std::int64_t number) const;
    // Room for one entry more, and for `entries` in all.
    void Grow(std::size_t entries = 0);

    mutable std::mutex _mutex;
    std::vector<Slot> _slots;  // a power of two long, or empty
    std::size_t _used = 0;     // slots holding an entry
    std::size_t _removed = 0;  // slots marked REMOVED
    // Names not of the form "events_<n>.jsonl" with n a plain number below 10^18.
    std::map<std::string, FileProcessInfo, std::less<>> _others;
};

}  // namespace tether
