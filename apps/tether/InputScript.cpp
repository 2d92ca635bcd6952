#include "InputScript.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tether {

namespace {
bool ParseInputName(const std::string& name, InputEvent& event) {
    if (name.size() == 6 && name.rfind("mouse", 0) == 0 && name[5] >= '0' && name[5] <= '2') {
        event.pointerButton = name[5] - '0';
        return true;
    }
    event.key = KeyCodeFromName(name);
    return event.key != KeyCode::None;
}

void Apply(InputSnapshot& state, const InputEvent& event, bool down) {
    if (event.pointerButton >= 0) {
        state.pointerHeld[static_cast<std::size_t>(event.pointerButton)] = down;
    } else if (down) {
        state.keysHeld.insert(event.key);
    } else {
        state.keysHeld.erase(event.key);
    }
}
}  // namespace

std::optional<InputScript> InputScript::Parse(const std::string& text,
                                              const std::string& displayName, std::string& error) {
    InputScript script;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    double lastTime = 0.0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::string where = displayName + ":" + std::to_string(lineNumber) + ": ";
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string timeText, verb;
        if (!(words >> timeText)) continue;
        InputEvent event;
        try {
            std::size_t used = 0;
            event.time = std::stod(timeText, &used);
            if (used != timeText.size()) throw std::invalid_argument(timeText);
        } catch (const std::exception&) {
            error = where + "expected a time in seconds, got \"" + timeText + "\"";
            return std::nullopt;
        }
        if (event.time < lastTime) {
            error = where + "times must not go backwards";
            return std::nullopt;
        }
        lastTime = event.time;
        if (!(words >> verb)) {
            error = where + "expected an event (down, up, tap, axis, pointer) after the time";
            return std::nullopt;
        }
        if (verb == "down" || verb == "up" || verb == "tap") {
            event.kind = verb == "down" ? InputEvent::Kind::Down
                         : verb == "up" ? InputEvent::Kind::Up
                                        : InputEvent::Kind::Tap;
            std::string name;
            if (!(words >> name) || !ParseInputName(name, event)) {
                error = where + "expected mouse0..mouse2 or a key name after \"" + verb + "\"";
                return std::nullopt;
            }
        } else if (verb == "axis") {
            event.kind = InputEvent::Kind::Axis;
            if (!(words >> event.axis >> event.value) || event.value < -1.0f ||
                event.value > 1.0f) {
                error = where + "expected \"axis <name> <value from -1 to 1>\"";
                return std::nullopt;
            }
        } else if (verb == "pointer") {
            event.kind = InputEvent::Kind::Pointer;
            if (!(words >> event.position.x >> event.position.y)) {
                error = where + "expected \"pointer <x> <y>\"";
                return std::nullopt;
            }
        } else {
            error =
                where + "unknown event \"" + verb + "\" (expected down, up, tap, axis, pointer)";
            return std::nullopt;
        }
        std::string extra;
        if (words >> extra) {
            error = where + "unexpected \"" + extra + "\" at the end of the line";
            return std::nullopt;
        }
        script._events.push_back(event);
    }
    return script;
}

std::unique_ptr<InputScript> InputScript::Load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the input script";
        return nullptr;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto script = Parse(buffer.str(), path, error);
    return script ? std::make_unique<InputScript>(std::move(*script)) : nullptr;
}

InputSnapshot InputScript::Sample(double simulatedTime, const World&) {
    for (const auto& tap : _tapsToRelease) Apply(_state, tap, false);
    _tapsToRelease.clear();
    // Half a microsecond of slack so that an event at 0.5 s lands on the frame at 0.5 s.
    while (_next < _events.size() && _events[_next].time <= simulatedTime + 5e-7) {
        const InputEvent& event = _events[_next++];
        switch (event.kind) {
            case InputEvent::Kind::Down:
                Apply(_state, event, true);
                break;
            case InputEvent::Kind::Up:
                Apply(_state, event, false);
                break;
            case InputEvent::Kind::Tap:
                Apply(_state, event, true);
                _tapsToRelease.push_back(event);
                break;
            case InputEvent::Kind::Axis:
                _state.axes[event.axis] = event.value;
                break;
            case InputEvent::Kind::Pointer:
                _state.pointerPosition = event.position;
                break;
        }
    }
    return _state;
}

}  // namespace tether
