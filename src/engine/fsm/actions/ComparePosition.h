#pragma once
// Compares one axis of an object's world position against a value and sends one of three
// events (less, equal within tolerance, greater), once or every frame.

#include "platform/Fsm.h"

namespace tether {

class ComparePosition : public FsmAction {
  public:
    GameObject* gameObject = nullptr;  // none: the machine's own object
    std::string axis = "y";            // "x", "y" or "z"
    float value = 0.0f;
    float tolerance = 0.0f;
    FsmEvent lessThan;
    FsmEvent equal;
    FsmEvent greaterThan;
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;

  private:
    void Compare();
};

}  // namespace tether
