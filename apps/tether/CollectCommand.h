#pragma once

#include <string>
#include <vector>

namespace tether {

// `tether collect`: the development collector on its own, until interrupted.
int CollectCommand(const std::vector<std::string>& args);

}  // namespace tether
