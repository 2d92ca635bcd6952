/*
 * Turns a number of seconds into a fixed steady-clock end time, which one callback measures
 * against while the other just sleeps.
 */
#include "analytics/pipeline/Lifecycle.h"

#include <chrono>
#include <thread>

namespace tether {

Deadline Deadline::In(double seconds) {
    auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::duration<double>(seconds));
    return {
        [end] {
            return std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        },
        [](double wait) {
            // The wait ignores the end time: wait(5) with 2 seconds left still sleeps 5.
            if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }};
}

}  // namespace tether
