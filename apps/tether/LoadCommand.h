#pragma once

#include "load/LoadGenerator.h"

namespace CLI {
class App;
}

namespace tether {

void AddLoadOptions(CLI::App& command, LoadSettings& settings);

// `tether load URL`: simulated devices against a collector on this machine; exit 1 when the
// check finds an acknowledged event lost or stored twice.
int LoadCommand(const LoadSettings& settings);

}  // namespace tether
