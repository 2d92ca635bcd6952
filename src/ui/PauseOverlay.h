#pragma once
// Shows a panel (the blurred pause panel of the demo) while the application is paused and hides
// it while the game runs, so that the panel's own enabling steps run at each pause.

#include "platform/Scene.h"

namespace tether {

class PauseOverlay : public Behaviour {
  public:
    Ref<GameObject> panel;  // shown while paused

    void Start() override;
    void OnApplicationPause(bool paused) override;
};

}  // namespace tether
