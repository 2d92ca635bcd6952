#pragma once

#include <string>
#include <vector>

namespace tether {

// `tether run`: the headless runner. Returns the process exit status.
int RunCommand(const std::vector<std::string>& args);

}  // namespace tether
