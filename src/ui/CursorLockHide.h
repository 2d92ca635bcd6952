#pragma once
// Hides the mouse cursor and keeps it locked at the centre of the game view.

#include "platform/Scene.h"

namespace tether {

class CursorLockHide : public Behaviour {
  public:
    void Start() override;
    // Every frame, so that an unlock elsewhere lasts at most one frame.
    void Update() override;
};

}  // namespace tether
