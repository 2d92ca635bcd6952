#pragma once
// Each machine's state and variables, for the end-of-run summary.

#include <nlohmann/json.hpp>

namespace tether {

class World;

// [{"object": path, "name": ..., "state": ... or null, "strings": {...}, "bools": {...},
//   "errors": count, "lastError": text or absent}], in scene order.
nlohmann::json StateMachinesSummary(const World& world);

}  // namespace tether
