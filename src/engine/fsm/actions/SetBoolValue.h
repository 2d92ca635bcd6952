#pragma once
// Writes a bool into a bool variable, once or every frame.

#include "platform/Fsm.h"

namespace tether {

class SetBoolValue : public FsmAction {
public:
    FsmBool boolVariable;
    FsmBool boolValue;
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;

private:
    void Set();
};

}  // namespace tether
