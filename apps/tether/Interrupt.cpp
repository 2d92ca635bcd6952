/*
 * Turns SIGINT and SIGTERM into one process-wide flag that a frame loop can poll. The constructor
 * clears the flag and installs the handler, the destructor puts the saved actions back, and the
 * static methods read the flag, shut the analytics client down and word what was left.
 */
#include "Interrupt.h"

#include "analytics/front/AnalyticsRuntime.h"

namespace tether {

namespace {

// A handler may interrupt any instruction, so it only stores to this type, which the language
// allows there.
volatile std::sig_atomic_t g_received = 0;

extern "C" void OnInterrupt(int) {
    g_received = 1;
}

}  // namespace

Interrupt::Interrupt() {
    g_received = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The first signal only asks; the next one finds the default action and ends the process.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &_oldInterrupt);
    sigaction(SIGTERM, &action, &_oldTerminate);
}

Interrupt::~Interrupt() {
    sigaction(SIGINT, &_oldInterrupt, nullptr);
    sigaction(SIGTERM, &_oldTerminate, nullptr);
}

bool Interrupt::Received() {
    return g_received != 0;
}

std::optional<LifecycleResult> Interrupt::ShutdownIfReceived(AnalyticsRuntime& analytics) {
    if (!Received()) return std::nullopt;
    return analytics.Shutdown(Deadline::In(SHUTDOWN_SECONDS));
}

std::string Interrupt::Describe(const LifecycleResult& left) {
    std::string text = "interrupted: ";
    std::int64_t events = left.eventsInFilesLeft;
    std::int64_t files = left.filesLeft;
    // One event in one file reads "1 event in 1 event file waits in", followed by the folder.
    if (files == 0) {
        text += "no event waits to be sent";
    } else {
        text += std::to_string(events) + (events == 1 ? " event" : " events") + " in " +
                std::to_string(files) + (files == 1 ? " event file" : " event files") +
                (events == 1 ? " waits" : " wait") + " in " + left.folder + " for the next run";
    }
    if (left.eventsPending > 0)
        text += "; " + std::to_string(left.eventsPending) + " not written in time";
    return text;
}

}  // namespace tether
