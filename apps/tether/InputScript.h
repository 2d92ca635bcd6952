#pragma once
// Recorded input: a text file of timed events, replayed frame by frame.
//
//   # seconds  event
//   0.50  down mouse0        held from the first frame at or after 0.50 s
//   1.20  up mouse0
//   2.00  tap space          down for exactly one frame
//   3.00  axis Horizontal 1
//   4.00  pointer 120 400    pointer position in screen pixels
//
// Inputs are mouse0..mouse2 or key names (space, tab, return, escape, left, right, up, down,
// a..z, 0..9).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Input.h"

namespace tether {

struct InputEvent {
    enum class Kind { Down, Up, Tap, Axis, Pointer };
    double time = 0.0;
    Kind kind = Kind::Down;
    KeyCode key = KeyCode::None;
    int pointerButton = -1;  // set instead of key for mouse buttons
    std::string axis;
    float value = 0.0f;
    Vector3 position;
};

class InputScript : public IInputSource {
  public:
    // Returns the script, or nullopt with error set to "file:line: what is wrong".
    static std::optional<InputScript> Parse(const std::string& text, const std::string& displayName,
                                            std::string& error);
    // The script of a file, or null with error set. Held by pointer: the world samples it in place.
    static std::unique_ptr<InputScript> Load(const std::string& path, std::string& error);

    InputSnapshot Sample(double simulatedTime, const World& world) override;
    const std::vector<InputEvent>& Events() const { return _events; }

  private:
    std::vector<InputEvent> _events;
    std::size_t _next = 0;
    InputSnapshot _state;
    std::vector<InputEvent> _tapsToRelease;
};

}  // namespace tether
