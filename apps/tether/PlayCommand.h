#pragma once

#include <string>
#include <vector>

namespace tether {

// `tether play`: the scene in a window. Returns the process exit status.
int PlayCommand(const std::vector<std::string>& args);

}  // namespace tether
