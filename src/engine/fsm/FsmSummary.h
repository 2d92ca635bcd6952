#pragma once
// Each machine's state and variables, for the end-of-run summary.

#include <nlohmann/json.hpp>
#include <string>

namespace tether {

class World;

// [{"object": path, "name": ..., "loaded": bool, "state": ... or null, "strings": {...},
//   "bools": {...}, "errors": count, "lastError": text or absent}], in scene order.
nlohmann::json StateMachinesSummary(const World& world);
// One line for people: "Name: State, Other: State", or "none".
std::string StateMachinesLine(const World& world);

}  // namespace tether
