#pragma once

#include <string>
#include <vector>

#include "Host.h"

namespace CLI {
class App;
}

namespace tether {

// What `tether play` is asked to do; the defaults are those of the command line.
struct PlaySettings {
    HostOptions host;
    std::string inputPath;  // an input script instead of the keyboard and mouse
    bool autopilot = false;
    // The screen the demo's input scripts press on.
    int width = 1280;  // pixels
    int height = 720;  // pixels
    bool noUi = false;
    double quitAfter = 0.0;      // simulated seconds; 0 plays until the window closes
    std::string screenshotPath;  // empty for none, "-" for standard output
};

void AddPlayOptions(CLI::App& command, PlaySettings& settings);

// `tether play`: the scene in a window. Returns the process exit status.
int PlayCommand(const PlaySettings& settings);
int PlayCommand(const std::vector<std::string>& args);

}  // namespace tether
