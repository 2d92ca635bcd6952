#pragma once
// Writes a text into a text variable, once or every frame.

#include "platform/Fsm.h"

namespace tether {

class SetStringValue : public FsmAction {
public:
    FsmString stringVariable;
    FsmString stringValue;
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;

private:
    void Set();
};

}  // namespace tether
