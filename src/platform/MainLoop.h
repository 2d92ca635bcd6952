#pragma once
// The main loop: tasks that run on the main thread between frames. Post is safe from any thread
// (workers hand their results back this way); everything else is main-thread only.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace tether {

using TaskId = std::uint64_t;

class MainLoop {
  public:
    explicit MainLoop(const IClock& clock) : _clock(clock) {}

    // Runs fn on the main thread at the next RunDue. Any thread.
    void Post(std::function<void()> fn);
    // Runs fn once when the clock has advanced by delaySeconds. Any thread.
    TaskId PostAfter(double delaySeconds, std::function<void()> fn);
    // Runs fn every intervalSeconds, first after one interval. Main thread.
    TaskId PostEvery(double intervalSeconds, std::function<void()> fn);
    void Cancel(TaskId id);

    // Runs every task due now, in order of due time, then of posting. Tasks that come due while
    // it runs (posted with no delay) also run; returns the number of tasks run.
    int RunDue();
    // Seconds until the next timed task, or a negative value when none is waiting.
    double SecondsToNextTask() const;
    bool HasImmediateTasks() const;
    // Blocks until a task is posted to run now, or realSeconds of real time have passed; whether
    // one is waiting. For a host that waits on workers' results outside its frames.
    bool WaitForPost(double realSeconds) const;
    std::size_t PendingCount() const;
    const IClock& Clock() const { return _clock; }

  private:
    struct Task {
        std::function<void()> fn;
        double intervalSeconds = 0.0;  // 0 for one-shot tasks
        TaskId id = 0;
    };
    const IClock& _clock;
    mutable std::mutex _mutex;
    mutable std::condition_variable _posted;
    // Keyed by (due time, sequence) so equal due times keep their posting order.
    std::map<std::pair<double, std::uint64_t>, Task> _tasks;
    std::uint64_t _sequence = 0;
    TaskId _nextId = 1;
    std::vector<TaskId> _cancelled;
};

}  // namespace tether
