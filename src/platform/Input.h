#pragma once
// Input as behaviours read it: named axes, keys and pointer buttons, each with "held", "went down
// this frame" and "went up this frame". The engine samples a source once per rendered frame, so
// an edge stays visible to every physics step and every behaviour step of that frame.

#include <array>
#include <map>
#include <set>
#include <string>

#include "platform/Math.h"

namespace tether {

enum class KeyCode {
    None,
    Space,
    Tab,
    Return,
    Escape,
    Backspace,
    LeftShift,
    RightShift,
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
};

// "space", "tab", "a", "leftarrow", "1" ...; KeyCode::None for an unknown name.
KeyCode KeyCodeFromName(const std::string& name);
const char* KeyCodeName(KeyCode key);

constexpr int POINTER_BUTTONS = 3;

// What a source reports for one frame.
struct InputSnapshot {
    std::map<std::string, float> axes;  // -1..1, absent axes read 0
    std::set<KeyCode> keysHeld;
    std::array<bool, POINTER_BUTTONS> pointerHeld{};
    Vector3 pointerPosition;  // screen pixels, origin bottom left
};

class World;

class IInputSource {
  public:
    virtual ~IInputSource() = default;
    // Called once per rendered frame, before anything else of the frame runs. simulatedTime is
    // the time of the frame being started; the world is readable (public state only).
    virtual InputSnapshot Sample(double simulatedTime, const World& world) = 0;
};

// Input fed by hand: tests set the snapshot that the next frame samples.
class ManualInputSource : public IInputSource {
  public:
    InputSnapshot state;
    InputSnapshot Sample(double, const World&) override { return state; }
};

class Input {
  public:
    void BeginFrame(const InputSnapshot& snapshot);

    float GetAxis(const std::string& name) const;
    bool GetKey(KeyCode key) const;
    bool GetKeyDown(KeyCode key) const;
    bool GetKeyUp(KeyCode key) const;
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;
    bool AnyKeyDown() const;
    Vector3 MousePosition() const { return _current.pointerPosition; }
    const InputSnapshot& Current() const { return _current; }

  private:
    InputSnapshot _current;
    InputSnapshot _previous;
};

}  // namespace tether
