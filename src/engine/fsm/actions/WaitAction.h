#pragma once
// Waits on the engine's time (scaled, or unscaled with realTime), then finishes and sends its
// event.

#include "platform/Fsm.h"

namespace tether {

class WaitAction : public FsmAction {
  public:
    float time = 1.0f;  // seconds
    FsmEvent finishEvent;
    bool realTime = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;

  private:
    double Now() const;

    double _startTime = 0.0;
};

}  // namespace tether
