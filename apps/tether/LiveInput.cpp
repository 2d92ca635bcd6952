/*
 * Gathers key and pointer changes between frames and turns them into one snapshot per Sample call.
 * Releases are remembered apart from what is held, so a press shorter than a frame still appears
 * once.
 */
#include "LiveInput.h"

namespace tether {

namespace {
bool ValidButton(int button) {
    return button >= 0 && button < POINTER_BUTTONS;
}

float AxisOf(const std::set<KeyCode>& keys, KeyCode plus, KeyCode plusArrow, KeyCode minus,
             KeyCode minusArrow) {
    float value = 0.0f;
    // Two keys for one direction still give 1, and opposite directions cancel to 0.
    if (keys.count(plus) || keys.count(plusArrow)) value += 1.0f;
    if (keys.count(minus) || keys.count(minusArrow)) value -= 1.0f;
    return value;
}
}  // namespace

void LiveInput::KeyDown(KeyCode key) {
    if (key != KeyCode::None) _held.insert(key);
}

void LiveInput::KeyUp(KeyCode key) {
    // Only a key known to be held counts, so a release arriving after ReleaseAll adds no tap.
    if (_held.erase(key)) _tapped.insert(key);
}

void LiveInput::ButtonDown(int button) {
    if (ValidButton(button)) _buttons[static_cast<std::size_t>(button)] = true;
}

void LiveInput::ButtonUp(int button) {
    if (!ValidButton(button)) return;
    auto index = static_cast<std::size_t>(button);
    if (_buttons[index]) _clicked[index] = true;
    _buttons[index] = false;
}

void LiveInput::ReleaseAll() {
    _held.clear();
    _tapped.clear();
    _buttons = {};
    _clicked = {};
}

InputSnapshot LiveInput::Sample(double, const World&) {
    InputSnapshot snapshot;
    snapshot.keysHeld = _held;
    // Merged before the axes are computed, so a quick tap of D also moves Horizontal for one
    // frame.
    snapshot.keysHeld.insert(_tapped.begin(), _tapped.end());
    for (std::size_t i = 0; i < _buttons.size(); ++i)
        snapshot.pointerHeld[i] = _buttons[i] || _clicked[i];
    snapshot.pointerPosition = _pointer;
    snapshot.axes["Horizontal"] =
        AxisOf(snapshot.keysHeld, KeyCode::D, KeyCode::RightArrow, KeyCode::A, KeyCode::LeftArrow);
    snapshot.axes["Vertical"] =
        AxisOf(snapshot.keysHeld, KeyCode::W, KeyCode::UpArrow, KeyCode::S, KeyCode::DownArrow);
    _tapped.clear();
    _clicked = {};
    return snapshot;
}

}  // namespace tether
