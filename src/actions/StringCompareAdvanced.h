#pragma once
// Compares two texts when its state becomes active (and, on request, every frame) and tells its
// machine the outcome through one of two events and an optional bool variable.

#include "platform/Fsm.h"

namespace tether {

class StringCompareAdvanced : public FsmAction {
  public:
    FsmString stringVariable;
    FsmString compareTo;
    FsmEvent equalEvent;
    FsmEvent notEqualEvent;
    FsmBool storeResult;
    bool everyFrame = false;
    bool ignoreAccents = false;
    bool ignoreCase = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;

  private:
    void Compare();
    void DoStringCompare();
    void DoStringCompareWithIgnoreAccents();
    void DoStringCompareWithIgnoreCase();
    void DoStringCompareWithIgnoreAccentsAndCase();
    void DoCultureCompare(CompareOptions options, bool warnWhenEqual);
};

}  // namespace tether
