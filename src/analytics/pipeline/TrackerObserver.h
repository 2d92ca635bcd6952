#pragma once
// What tests and `tether run` read of a running pipeline: counters, the current file, upload
// states, and waits for the workers. Not for the game; main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "analytics/pipeline/Tracker.h"

namespace tether {

class TrackerObserver {
  public:
    explicit TrackerObserver(const Tracker& tracker) : _tracker(tracker) {}

    // Blocks until every event handed over so far is on disk and every file read or delete has
    // posted its result (false after timeoutSeconds of real time).
    bool WaitForAppends(double timeoutSeconds = 30.0) const {
        return _tracker._writer.WaitUntilIdle(timeoutSeconds);
    }
    std::string LastFilePath() const { return _tracker._writer.LastFilePath(); }
    int EventNumberInFile() const { return _tracker._writer.EventNumberInFile(); }
    std::optional<FileProcessInfo> FileState(const std::string& fileName) const {
        return _tracker._queue.State(fileName);
    }
    // Event files on disk, plus one while appends are not written yet.
    std::size_t FilesLeft() const { return _tracker._writer.FilesLeft(); }
    int UploadsInFlight() const { return _tracker._sendLoop.UploadsInFlight(); }
    std::int64_t Passes() const { return _tracker._sendLoop.Passes(); }
    std::int64_t EventsWritten() const { return _tracker._writer.EventsWritten(); }
    std::int64_t LinesQuarantined() const { return _tracker._writer.LinesQuarantined(); }
    std::int64_t EventsLost() const { return _tracker._writer.EventsLost(); }
    std::size_t OwnFilesLeft() const { return _tracker._writer.OwnFilesLeft(); }
    const std::string& QuarantinePath() const { return _tracker._writer.QuarantinePath(); }
    std::int64_t FilesUploaded() const { return _tracker._sendLoop.FilesUploaded(); }
    std::int64_t EventsUploaded() const { return _tracker._sendLoop.EventsUploaded(); }

  private:
    const Tracker& _tracker;
};

}  // namespace tether
