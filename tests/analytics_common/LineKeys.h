#pragma once
// The keys an event line has, read from the line format's table rather than copied out.

#include <initializer_list>
#include <string>
#include <vector>

#include "analytics/lineformat/EventLineFormat.h"

namespace tether::test {

// In line order: every key that is always written, and those of `present` among the others.
inline std::vector<std::string> LineKeys(std::initializer_list<lineformat::Key> present = {}) {
    std::vector<std::string> keys;
    for (const lineformat::Field& field : lineformat::FIELDS) {
        bool wanted = field.presence == lineformat::Presence::Always;
        for (lineformat::Key key : present) wanted = wanted || key == field.key;
        if (wanted) keys.emplace_back(field.name);
    }
    return keys;
}

}  // namespace tether::test
