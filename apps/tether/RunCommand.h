#pragma once

#include <string>
#include <vector>

#include "Host.h"

namespace CLI {
class App;
}

namespace tether {

// What `tether run` is asked to do; the defaults are those of the command line.
struct RunSettings {
    HostOptions host;
    double seconds = 60.0;       // simulated
    double drainSeconds = 30.0;  // real time allowed for the uploads left after the run
    bool realtime = false;       // pace frames to wall time
    std::string inputPath;       // empty: the autopilot plays
    // Outputs; empty for none, "-" for standard output.
    std::string summaryJsonPath;
    std::string tracePath;
    std::string snapshotPath;
    std::string platformName = "android";
};

// Adds the options of `tether run` to a command line, filling settings when it is parsed.
void AddRunOptions(CLI::App& command, RunSettings& settings);

// `tether run`: the headless runner. Returns the process exit status.
int RunCommand(const RunSettings& settings);
// The same from the arguments after the command word.
int RunCommand(const std::vector<std::string>& args);

}  // namespace tether
