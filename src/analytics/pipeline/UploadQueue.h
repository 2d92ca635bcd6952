#pragma once
// The upload state of each event file (the "concurrent dictionary" of the send loop) and the
// back-off between failed tries. No thread, file or clock of its own: the send loop hands in the
// time. States change on the main thread; other threads may read them.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/pipeline/FileProcessInfo.h"

namespace tether {

enum class SendDecision {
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
    // An upload failed: the file waits. Gives the delay before its next try, or nullopt when the
    // file has no entry.
    std::optional<int> Failed(const std::string& fileName, double now);
    // The gateway took the file's first `lines` lines; a later try starts after them.
    void Accepted(const std::string& fileName, std::size_t lines);
    // The file is gone (delivered, or it held no event): its entry goes.
    void Forget(const std::string& fileName);

    std::optional<FileProcessInfo> State(const std::string& fileName) const;

  private:
    mutable std::mutex _mutex;
    // Keyed by the file name alone: the key's prefix is the same for every file, and a pass over
    // a long backlog then looks entries up without building a key for each.
    std::map<std::string, FileProcessInfo, std::less<>> _entries;
};

}  // namespace tether
