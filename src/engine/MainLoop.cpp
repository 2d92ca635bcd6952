/*
 * Keeps tasks in one map, sorted by due time and then by posting sequence, and runs the due ones
 * on the thread that calls RunDue. The posting methods insert under the mutex; RunDue takes out
 * one task at a time and calls it unlocked, so a task may itself post or cancel.
 */
#include "platform/MainLoop.h"

#include <algorithm>
#include <chrono>

namespace tether {

namespace {
// The due time of a posted task: "now" by definition, and before every timed one, so that
// posted tasks keep their posting order among them.
constexpr double POSTED_DUE = -1e300;
}  // namespace

void MainLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(_mutex);
        _tasks.emplace(std::make_pair(POSTED_DUE, _sequence++),
                       Task{std::move(fn), 0.0, _nextId++});
    }
    _posted.notify_all();
}

TaskId MainLoop::PostAfter(double delaySeconds, std::function<void()> fn) {
    // A negative delay counts as none.
    double due = _clock.Monotonic() + std::max(0.0, delaySeconds);
    std::lock_guard lock(_mutex);
    TaskId id = _nextId++;
    _tasks.emplace(std::make_pair(due, _sequence++), Task{std::move(fn), 0.0, id});
    return id;
}

TaskId MainLoop::PostEvery(double intervalSeconds, std::function<void()> fn) {
    double due = _clock.Monotonic() + intervalSeconds;
    std::lock_guard lock(_mutex);
    TaskId id = _nextId++;
    _tasks.emplace(std::make_pair(due, _sequence++), Task{std::move(fn), intervalSeconds, id});
    return id;
}

void MainLoop::Cancel(TaskId id) {
    std::lock_guard lock(_mutex);
    for (auto it = _tasks.begin(); it != _tasks.end(); ++it) {
        if (it->second.id == id) {
            _tasks.erase(it);
            return;
        }
    }
    // Not waiting: it is running now (a periodic task cancelling itself).
    _cancelled.push_back(id);
}

int MainLoop::RunDue() {
    int ran = 0;
    // Read once for the whole call. Work that a task hands to Post still runs in this call, since
    // its due time lies before now.
    double now = _clock.Monotonic();
    for (;;) {
        Task task;
        double due = 0.0;
        {
            std::lock_guard lock(_mutex);
            auto it = _tasks.begin();
            if (it == _tasks.end() || it->first.first > now) break;
            due = it->first.first;
            task = std::move(it->second);
            // Out of the map while it runs, so a Cancel in that time is noted in _cancelled and
            // looked up below.
            _tasks.erase(it);
        }
        task.fn();
        ++ran;
        if (task.intervalSeconds > 0.0) {
            std::lock_guard lock(_mutex);
            auto cancelled = std::find(_cancelled.begin(), _cancelled.end(), task.id);
            if (cancelled != _cancelled.end()) {
                _cancelled.erase(cancelled);
            } else {
                // Counted from the due time, so the rhythm does not drift. With interval 1, due 10
                // and now 12.5, it runs for 10, 11 and 12 and is next due at 13.
                double next = std::max(due + task.intervalSeconds, now - 1e9);
                _tasks.emplace(std::make_pair(next, _sequence++), std::move(task));
            }
        }
    }
    return ran;
}

double MainLoop::SecondsToNextTask() const {
    std::lock_guard lock(_mutex);
    // -1 means no task at all; an overdue one gives 0.
    if (_tasks.empty()) return -1.0;
    return std::max(0.0, _tasks.begin()->first.first - _clock.Monotonic());
}

bool MainLoop::HasImmediateTasks() const {
    std::lock_guard lock(_mutex);
    return !_tasks.empty() && _tasks.begin()->first.first <= _clock.Monotonic();
}

bool MainLoop::WaitForPost(double realSeconds) const {
    std::unique_lock lock(_mutex);
    return _posted.wait_for(lock, std::chrono::duration<double>(std::max(0.0, realSeconds)), [&] {
        // Posted tasks sort first, so looking at the first entry is enough. One already there ends
        // the wait at once, while a timed task does not.
        return !_tasks.empty() && _tasks.begin()->first.first <= POSTED_DUE;
    });
}

std::size_t MainLoop::PendingCount() const {
    std::lock_guard lock(_mutex);
    return _tasks.size();
}

}  // namespace tether
