#pragma once

#include <string>
#include <vector>

#include "collector/Collector.h"

namespace CLI {
class App;
}

namespace tether {

void AddCollectOptions(CLI::App& command, CollectorSettings& settings);

// `tether collect`: the development collector on its own, until interrupted.
int CollectCommand(const CollectorSettings& settings);
int CollectCommand(const std::vector<std::string>& args);

}  // namespace tether
