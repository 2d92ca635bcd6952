/*
 * Turns key names into codes and back, and answers questions about input from two snapshots.
 * BeginFrame moves the current snapshot to the previous one and stores the new; held queries read
 * the current one, while the Down and Up queries compare both. It therefore has to run once per
 * frame, or a press would be seen for too long or missed.
 */
#include "platform/Input.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace tether {

namespace {
struct KeyName {
    KeyCode key;
    const char* name;
};
// Names that are not a single letter or digit, used in both directions.
constexpr KeyName KEY_NAMES[] = {
    {KeyCode::Space, "space"},           {KeyCode::Tab, "tab"},
    {KeyCode::Return, "return"},         {KeyCode::Escape, "escape"},
    {KeyCode::Backspace, "backspace"},   {KeyCode::LeftShift, "leftshift"},
    {KeyCode::RightShift, "rightshift"}, {KeyCode::LeftArrow, "left"},
    {KeyCode::RightArrow, "right"},      {KeyCode::UpArrow, "up"},
    {KeyCode::DownArrow, "down"},
};
}  // namespace

KeyCode KeyCodeFromName(const std::string& name) {
    std::string lower;
    // The character is taken as unsigned because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(name.begin(), name.end(), std::back_inserter(lower),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& entry : KEY_NAMES) {
        if (lower == entry.name) return entry.key;
    }
    // Accepted as a second spelling; KeyCodeName gives back "return" for this key.
    if (lower == "enter") return KeyCode::Return;
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') {
        // Counts on from A, so the codes of the letters must be consecutive: "c" gives A + 2. The
        // digits work the same way from Alpha0.
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (lower[0] - 'a'));
    }
    if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9') {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (lower[0] - '0'));
    }
    return KeyCode::None;
}

const char* KeyCodeName(KeyCode key) {
    for (const auto& entry : KEY_NAMES) {
        if (entry.key == key) return entry.name;
    }
    // Fixed strings, so the returned pointer stays valid for the whole run.
    static const char* const LETTERS[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                          "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                          "s", "t", "u", "v", "w", "x", "y", "z"};
    static const char* const DIGITS[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    int k = static_cast<int>(key);
    if (k >= static_cast<int>(KeyCode::A) && k <= static_cast<int>(KeyCode::Z)) {
        return LETTERS[k - static_cast<int>(KeyCode::A)];
    }
    if (k >= static_cast<int>(KeyCode::Alpha0) && k <= static_cast<int>(KeyCode::Alpha9)) {
        return DIGITS[k - static_cast<int>(KeyCode::Alpha0)];
    }
    return "none";
}

void Input::BeginFrame(const InputSnapshot& snapshot) {
    _previous = std::move(_current);
    _current = snapshot;
}

float Input::GetAxis(const std::string& name) const {
    auto it = _current.axes.find(name);
    // An axis absent from the snapshot rests at 0, and a value of 1.7 is read as 1.
    return it == _current.axes.end() ? 0.0f : std::clamp(it->second, -1.0f, 1.0f);
}

bool Input::GetKey(KeyCode key) const {
    return _current.keysHeld.count(key) > 0;
}
bool Input::GetKeyDown(KeyCode key) const {
    // For a key held in frames 5 to 7 this is true in frame 5 only, and GetKeyUp in frame 8 only.
    return _current.keysHeld.count(key) > 0 && _previous.keysHeld.count(key) == 0;
}
bool Input::GetKeyUp(KeyCode key) const {
    return _current.keysHeld.count(key) == 0 && _previous.keysHeld.count(key) > 0;
}

namespace {
bool ValidButton(int button) {
    return button >= 0 && button < POINTER_BUTTONS;
}
}  // namespace

bool Input::GetMouseButton(int button) const {
    return ValidButton(button) && _current.pointerHeld[static_cast<std::size_t>(button)];
}
bool Input::GetMouseButtonDown(int button) const {
    // A button of -1 becomes a huge index here, but the range test comes first in the condition
    // and keeps it from being used.
    auto i = static_cast<std::size_t>(button);
    return ValidButton(button) && _current.pointerHeld[i] && !_previous.pointerHeld[i];
}
bool Input::GetMouseButtonUp(int button) const {
    auto i = static_cast<std::size_t>(button);
    return ValidButton(button) && !_current.pointerHeld[i] && _previous.pointerHeld[i];
}

bool Input::AnyKeyDown() const {
    for (KeyCode key : _current.keysHeld) {
        // A newly pressed key counts even while others stay held.
        if (_previous.keysHeld.count(key) == 0) return true;
    }
    for (int b = 0; b < POINTER_BUTTONS; ++b) {
        if (GetMouseButtonDown(b)) return true;
    }
    return false;
}

}  // namespace tether
