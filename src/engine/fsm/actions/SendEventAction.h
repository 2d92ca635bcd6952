#pragma once
// Sends an event, at once or after a delay on the engine's scaled time, to its own machine, to
// the machines of a name, or to every machine ("*").

#include "platform/Fsm.h"

namespace tether {

class SendEventAction : public FsmAction {
  public:
    FsmEvent sendEvent;
    float delay = 0.0f;     // seconds
    std::string toMachine;  // empty: this machine

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;

  private:
    void Send();

    double _startTime = 0.0;
};

}  // namespace tether
