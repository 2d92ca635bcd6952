/*
 * Turns a text script of timed input events into one input snapshot per frame. Load reads the
 * whole file and hands it to Parse, which checks each line word by word and either returns the
 * complete event list or stops at the first bad line with its position. Sample then walks that
 * list with a cursor that only moves forward, updating one state that persists between calls. The
 * walk relies on Parse having refused times that go backwards, and the simulated times passed in
 * should not decrease either, because a consumed event is not replayed.
 */
#include "InputScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tether {

namespace {
// Fills either pointerButton or key, not both: "mouse1" gives pointerButton 1 and leaves key at
// None. A name such as "mouse3" fails the digit test and is looked up as a key name instead.
bool ParseInputName(const std::string& name, InputEvent& event) {
    if (name.size() == 6 && name.rfind("mouse", 0) == 0 && name[5] >= '0' && name[5] <= '2') {
        event.pointerButton = name[5] - '0';
        return true;
    }
    event.key = KeyCodeFromName(name);
    return event.key != KeyCode::None;
}

void Apply(InputSnapshot& state, const InputEvent& event, bool down) {
    // pointerButton stays at -1 for a key event, so its sign decides which half of the snapshot
    // changes.
    if (event.pointerButton >= 0) {
        state.pointerHeld[static_cast<std::size_t>(event.pointerButton)] = down;
    } else if (down) {
        state.keysHeld.insert(event.key);
    } else {
        state.keysHeld.erase(event.key);
    }
}

// A word of a line and the column it starts at (from 1).
struct Word {
    std::string text;
    std::size_t column = 0;
};

std::vector<Word> SplitWords(const std::string& line) {
    std::vector<Word> words;
    // The loop has no step of its own: a space moves one character on, and a word moves to its
    // end. A carriage return counts as space, so lines ending in CR LF split the same way.
    for (std::size_t at = 0; at < line.size();) {
        if (std::isspace(static_cast<unsigned char>(line[at]))) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        words.push_back({line.substr(at, end - at), at + 1});
        at = end;
    }
    return words;
}

// The whole word must be the number: "1.5s" uses 3 of 4 characters and is refused. stod also
// accepts "inf" and "nan", which isfinite turns away. After a false return, out may already have
// been overwritten.
bool ReadNumber(const std::string& text, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (const std::exception&) {
        return false;
    }
}

// The axes the game reads.
constexpr const char* AXES[] = {"Horizontal", "Vertical"};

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
        // Cutting the comment off the end leaves the columns of the remaining words unchanged, so
        // error positions still match the file.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::vector<Word> words = SplitWords(line);
        if (words.empty()) continue;
        // "in.txt:3:8: what is wrong", at the word it is about (or the end of the line).
        auto fail = [&](std::size_t wordIndex, const std::string& what) {
            // An index past the last word means something is missing, and the column is where that
            // word would start after one space. For "0.50 down", the last word starts at column 6
            // and has 4 letters, giving column 11.
            std::size_t column = wordIndex < words.size()
                                     ? words[wordIndex].column
                                     : words.back().column + words.back().text.size() + 1;
            error = displayName + ":" + std::to_string(lineNumber) + ":" + std::to_string(column) +
                    ": " + what;
            return std::nullopt;
        };
        auto quoted = [&](std::size_t wordIndex) { return "\"" + words[wordIndex].text + "\""; };
        InputEvent event;
        if (!ReadNumber(words[0].text, event.time) || event.time < 0.0) {
            return fail(0, "expected a time in seconds, got " + quoted(0));
        }
        // Equal times are allowed, and such events keep their file order. Sample stops at the
        // first event that is not due yet, so an earlier time behind a later one would be held
        // back.
        if (event.time < lastTime) return fail(0, "times must not go backwards");
        lastTime = event.time;
        if (words.size() < 2) {
            return fail(1, "expected an event (down, up, tap, axis, pointer) after the time");
        }
        const std::string& verb = words[1].text;
        // Counts the time and the verb too: "0.5 tap space" has 3 words, while axis and pointer
        // lines have 4. It is also the index of the first surplus word.
        std::size_t expectedWords = 3;
        if (verb == "down" || verb == "up" || verb == "tap") {
            event.kind = verb == "down" ? InputEvent::Kind::Down
                         : verb == "up" ? InputEvent::Kind::Up
                                        : InputEvent::Kind::Tap;
            // The size test comes first because words[2] exists only when there are at least three
            // words.
            if (words.size() < 3 || !ParseInputName(words[2].text, event)) {
                return fail(2, "expected mouse0..mouse2 or a key name after \"" + verb + "\"" +
                                   (words.size() < 3 ? "" : ", got " + quoted(2)));
            }
        } else if (verb == "axis") {
            event.kind = InputEvent::Kind::Axis;
            expectedWords = 4;
            if (words.size() < 4)
                return fail(words.size(), "expected \"axis <name> <value from -1 to 1>\"");
            event.axis = words[2].text;
            if (std::find(std::begin(AXES), std::end(AXES), event.axis) == std::end(AXES)) {
                return fail(2, "unknown axis " + quoted(2) + " (expected Horizontal or Vertical)");
            }
            double value = 0.0;
            if (!ReadNumber(words[3].text, value) || value < -1.0 || value > 1.0) {
                return fail(3, "expected \"axis <name> <value from -1 to 1>\", got " + quoted(3));
            }
            event.value = static_cast<float>(value);
        } else if (verb == "pointer") {
            event.kind = InputEvent::Kind::Pointer;
            expectedWords = 4;
            double x = 0.0, y = 0.0;
            if (words.size() < 4) return fail(words.size(), "expected \"pointer <x> <y>\"");
            if (!ReadNumber(words[2].text, x))
                return fail(2, "expected \"pointer <x> <y>\", got " + quoted(2));
            if (!ReadNumber(words[3].text, y))
                return fail(3, "expected \"pointer <x> <y>\", got " + quoted(3));
            event.position.x = static_cast<float>(x);
            event.position.y = static_cast<float>(y);
        } else {
            return fail(1,
                        "unknown event " + quoted(1) + " (expected down, up, tap, axis, pointer)");
        }
        if (words.size() > expectedWords) {
            return fail(expectedWords,
                        "unexpected " + quoted(expectedWords) + " at the end of the line");
        }
        // Reached only when the whole line has passed its checks, so _events holds no half-read
        // event.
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
    // The path doubles as the display name, so parse errors begin with the file the user gave.
    auto script = Parse(buffer.str(), path, error);
    return script ? std::make_unique<InputScript>(std::move(*script)) : nullptr;
}

InputSnapshot InputScript::Sample(double simulatedTime, const World&) {
    // Last frame's taps are released before new events are applied. In the other order, a down or
    // tap of the same key that falls due now would be undone at once.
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
