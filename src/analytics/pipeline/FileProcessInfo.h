#pragma once
// Upload state of one event file.

#include <cstddef>
#include <optional>

namespace tether {

enum class FileProcessStatus { Waiting = 0, InProcess = 1 };

struct FileProcessInfo {
    FileProcessStatus Status = FileProcessStatus::InProcess;
    // When the file may be sent again, in engine-clock monotonic seconds: a wall-clock jump must
    // neither hold a file back for hours nor release every retry at once.
    std::optional<double> NextProcessDate;
    int NumberOfTries = 0;
    // Leading lines of the file the gateway has taken already (a file sent in parts after a 413
    // whose later part failed): the retry sends only the rest.
    std::size_t LinesAccepted = 0;
};

}  // namespace tether
