#pragma once
// A machine's graph as loaded from its scene file: states with their actions and transitions,
// the declared events and the variables.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Fsm.h"

namespace tether {

struct FsmState {
    std::string name;
    std::vector<std::unique_ptr<FsmAction>> actions;
    std::vector<std::string> actionTypes;    // beside actions, for reports
    std::map<std::string, int> transitions;  // event name -> state index
};

struct FsmGraph {
    std::vector<FsmState> states;
    std::map<std::string, int> globalTransitions;  // taken from any state
    std::set<std::string> events;
    int startState = 0;
    std::map<std::string, std::shared_ptr<FsmValue<NullableText>>> strings;
    std::map<std::string, std::shared_ptr<FsmValue<bool>>> bools;
};

}  // namespace tether
