#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the commands that play a scene: the first asks the frame loop
// to stop, and the command then writes what the game asked for to disk and prints its summary;
// a second ends the process at once. Made on the main thread before the loop (before a window,
// so that SDL keeps its hands off the signals); the old handlers come back when it goes.

#include <csignal>
#include <optional>
#include <string>

#include "analytics/pipeline/Lifecycle.h"

namespace tether {

class AnalyticsRuntime;

class Interrupt {
  public:
    // The exit status of a command stopped this way, as a shell gives a process ended by SIGINT.
    static constexpr int EXIT_STATUS = 130;
    // Real seconds an interrupted command allows its analytics client to write out (and send)
    // what it has, before it ends.
    static constexpr double SHUTDOWN_SECONDS = 2.0;

    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // Whether a signal came since this was made.
    static bool Received();
    // Once a signal came, the client stops for good within SHUTDOWN_SECONDS (what the game asked
    // for goes to disk, and up if the gateway is quick) and this says what it left; else nothing.
    static std::optional<LifecycleResult> ShutdownIfReceived(AnalyticsRuntime& analytics);
    // The summary's result for a command stopped this way: what waits, and where, for the next
    // run.
    static std::string Describe(const LifecycleResult& left);

  private:
    struct sigaction _oldInterrupt {};
    struct sigaction _oldTerminate {};
};

}  // namespace tether
