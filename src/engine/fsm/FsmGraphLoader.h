#pragma once
// Reads a machine's graph from the JSON a scene file holds for it:
//   {"startState": "Idle",                        (default: the first state)
//    "variables": {"strings": {"name": "text or null"}, "bools": {"flag": false}},
//    "events": ["NAME_OK"],                       (events used by transitions are declared too)
//    "globalTransitions": {"RESTART": "Idle"},
//    "states": [{"name": "Idle", "actions": [{"type": "Wait", "time": 1}],
//                "transitions": {"FINISHED": "Next"}}]}
// Each action is made by its registered type and reset, then gets the fields the file gives.
// Handle fields take {"variable": "name"}, a typed-in value, or null for an absent handle
// ({"value": null} is a typed-in null text). Operation arguments are bools, numbers, texts,
// lists of texts, {"object": name} or {"variable": name} (read when the call is made).

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "engine/fsm/FsmGraph.h"

namespace tether {

class World;

// The graphs' JSON as parsed once, by text, for the machines that a level reload makes again.
// Shared by the machines of one registration; main thread only.
class FsmGraphTexts {
  public:
    // The parsed text, or null when it is not valid JSON.
    std::shared_ptr<const nlohmann::json> Parse(const std::string& text);

  private:
    // Scenes hold a handful of graphs; a flood of distinct texts starts the cache over.
    static constexpr std::size_t MAX_TEXTS = 64;
    std::unordered_map<std::string, std::shared_ptr<const nlohmann::json>> _parsed;
};

// Fills graph; returns an error message naming the place ("states[1] \"Compare\": actions[0]
// StringCompareAdvanced.storeResult: unknown bool variable \"same\""), or empty on success.
// Object references are looked up in world (a path from the root, else the first object of
// that name, inactive ones included).
std::string LoadFsmGraph(const std::string& json, const FsmActionRegistry& registry, World& world,
                         FsmGraph& graph);
// The same from a graph already parsed (null: not valid JSON).
std::string LoadFsmGraph(const nlohmann::json* root, const FsmActionRegistry& registry,
                         World& world, FsmGraph& graph);

}  // namespace tether
