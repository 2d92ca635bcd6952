#pragma once
// The upload state of each event file (the "concurrent dictionary" of the send loop) and the
// back-off between failed tries. No thread, file or clock of its own: the send loop hands in the
// time. States change on the main thread; other threads may read them.
//
// A pass asks about every file waiting, a thousand or more, on the main thread: what it asks is
// kept in one flat table keyed by the number in the file's name ("events_<n>.jsonl"), so that a
// pass touches one small slot per file and takes the lock once; the tries and dates of files that
// failed are kept beside it, and a name of another form has its entry in a small ordered map.

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // A file as the table finds it: the number in its name, or -1 for a name of another form.
    struct FileKey {
        std::int64_t number = -1;
        std::string_view name;
    };
    static FileKey KeyOf(std::string_view fileName);

    // Whether the file may be sent now; a file that may is marked in process.
    SendDecision Take(std::string_view fileName, double now);
    // Take for each file, in order, under one lock: decisions[i] is that of files[i]. A caller
    // that asks about the same files pass after pass keeps their keys.
    void TakeEach(std::span<const FileKey> files, double now, std::vector<SendDecision>& decisions);
    // The same for the file of each path (its name: what follows the last '/').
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
    // What a pass asks of a file, in 16 bytes, so that a pass over a backlog reads a third of the
    // memory it would with the whole state in the table.
    struct Slot {
        std::int64_t key = EMPTY;  // the file's number, or EMPTY or REMOVED
        double gate = 0.0;         // IN_PROCESS while an upload runs, else when it may go again
    };
    static constexpr double IN_PROCESS = std::numeric_limits<double>::infinity();
    // The rest of a file's state, kept only once it has failed or been taken in part.
    struct Extra {
        std::optional<double> nextProcessDate;
        int numberOfTries = 0;
        std::size_t linesAccepted = 0;
    };

    // Caller holds _mutex.
    SendDecision TakeLocked(const FileKey& file, double now);
    // The slot of number, or null.
    Slot* FindSlot(std::int64_t number);
    const Slot* FindSlot(std::int64_t number) const;
    // The slot a probe for number starts at (the table is not empty).
    std::size_t Home(std::int64_t number) const;
    // Where the slot of number is, or of the first free slot on its way when it has none.
    std::size_t Probe(std::int64_t number) const;
    // Room for one entry more, and for `entries` in all.
    void Grow(std::size_t entries = 0);

    mutable std::mutex _mutex;
    std::vector<Slot> _slots;                         // a power of two long, or empty
    std::size_t _used = 0;                            // slots holding an entry
    std::size_t _removed = 0;                         // slots marked REMOVED
    std::unordered_map<std::int64_t, Extra> _extras;  // by number, of entries in _slots
    // Names not of the form "events_<n>.jsonl" with n a plain number below 10^18.
    std::map<std::string, FileProcessInfo, std::less<>> _others;
};

}  // namespace tether
