#pragma once
// Moves the user interface's keyboard focus to the control below when a navigation key goes
// down, and puts a text field that receives the focus into editing.

#include <vector>

#include "platform/Input.h"
#include "platform/UiEvents.h"

namespace tether {

class InputNavigator : public Behaviour {
  public:
    std::vector<KeyCode> NavigationKeys{KeyCode::Tab};

    void Start() override;
    void Update() override;

    Ref<EventSystem> system;  // current at start-up, kept for life

  private:
    bool _keyDown = false;  // a navigation key went down this frame
};

}  // namespace tether
