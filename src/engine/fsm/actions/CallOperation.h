#pragma once
// Calls a public operation with arguments: a registered static operation
// ("Lumafex.OnGameStarted"), else a registered method of a component ("ButtonScript.LoadStage1")
// on the target object (the machine's own object when none is given).

#include "platform/Fsm.h"

namespace tether {

class CallOperation : public FsmAction {
  public:
    std::string operation;
    GameObject* target = nullptr;
    std::vector<FsmArgument> arguments;

    void Reset() override;
    void OnEnter() override;

  private:
    void Call();
};

}  // namespace tether
