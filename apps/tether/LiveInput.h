#pragma once
// Input from a person at the window: keys and pointer buttons as they go down and up between
// frames, and the movement axes from WASD and the arrow keys.

#include <array>
#include <set>

#include "platform/Input.h"

namespace tether {

class LiveInput : public IInputSource {
  public:
    void KeyDown(KeyCode key);
    void KeyUp(KeyCode key);
    void ButtonDown(int button);
    void ButtonUp(int button);
    void PointerMoved(Vector3 position) { _pointer = position; }
    // Lets go of everything, so that nothing stays held while the window is away.
    void ReleaseAll();

    InputSnapshot Sample(double simulatedTime, const World& world) override;

  private:
    std::set<KeyCode> _held;
    // Went down and up again since the last frame: held for one frame so that no tap is lost.
    std::set<KeyCode> _tapped;
    std::array<bool, POINTER_BUTTONS> _buttons{};
    std::array<bool, POINTER_BUTTONS> _clicked{};
    Vector3 _pointer;
};

}  // namespace tether
