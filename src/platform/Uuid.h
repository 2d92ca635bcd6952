#pragma once
// Random (version 4) UUIDs in their 36-character hyphenated lower-case form. Any thread.

#include <string>

namespace tether {

std::string NewUuid();

}  // namespace tether
