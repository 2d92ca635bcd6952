#pragma once
// What the analytics runtime's Flush and Shutdown take and give: a bound in real time, and what
// was left undone when it came; and the counters a host reports at the end of a run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tether {

// A bound on a wait, in real time.
struct Deadline {
    // Real seconds left; 0 or less once the deadline has passed. A host on a manual clock moves
    // its clock up to the real time here, so that retries keep their back-off.
    std::function<double()> secondsLeft;
    // Waits for up to seconds of real time, for nothing in particular (a retry or a pass is
    // due then).
    std::function<void(double seconds)> wait;

    // seconds from now, on the steady clock.
    static Deadline In(double seconds);
};

// What a Flush or a Shutdown left undone when it returned.
struct LifecycleResult {
    bool done = true;                    // everything asked for was done before the deadline
    std::int64_t eventsPending = 0;      // requested and not on disk (after Shutdown: dropped)
    std::int64_t filesLeft = 0;          // event files on disk, waiting to be sent
    std::int64_t eventsInFilesLeft = 0;  // their lines
    int uploadsInFlight = 0;  // after Shutdown: their files stay on disk and go next time
    std::string folder;       // where the files wait, ending with "/"
};

// The last upload that failed, while the gateway has taken none since.
struct UploadFailure {
    std::string error;              // as the HTTP client gave it
    double secondsToNextTry = 0.0;  // of the engine clock
};

// The counters of the event pipeline since the runtime was made.
struct PipelineStats {
    bool started = false;  // the pipeline was started (events go to files)
    std::int64_t eventsWritten = 0;
    std::int64_t eventsLost = 0;      // of this run, that never reached the disk
    std::int64_t filesUploaded = 0;   // of this run
    std::int64_t eventsUploaded = 0;  // of this run
    std::int64_t linesQuarantined = 0;
    std::int64_t filesLeft = 0;     // event files on disk now (of this run and earlier ones)
    std::int64_t ownFilesLeft = 0;  // of those, written by this run
    // The files earlier runs left: found at the start, and uploaded since with their events.
    std::int64_t backlogFilesFound = 0;
    std::int64_t backlogFilesUploaded = 0;
    std::int64_t backlogEventsUploaded = 0;
    int uploadsInFlight = 0;
    std::string folder;  // the event files' folder, ending with "/"
    std::optional<UploadFailure> lastFailure;
};

}  // namespace tether
