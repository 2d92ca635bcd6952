#pragma once
// Checks one event line against the format the analytics client writes and the gateway expects:
// the top-level keys and their order, the type of each value, the UUIDs, the created_at form,
// the data object and the numbered custom variables. The live view shows its problems beside the
// event; tests use it to hold the client's own lines to the same rules. Pure function, any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tether {

struct EventLineMember {
    std::string key;
    std::string value;  // the value's exact text in the line
};

struct EventLineProblem {
    // The member it is about ("created_at", "cvars.c1_val"), or empty for the line as a whole.
    std::string key;
    std::string message;
};

struct EventLineReport {
    std::vector<EventLineMember> members;  // top level, in line order, duplicates kept
    std::vector<EventLineProblem> problems;

    bool Ok() const { return problems.empty(); }
    // The member's value as text when it is a JSON string; empty otherwise.
    std::string Text(std::string_view key) const;
};

EventLineReport CheckEventLine(std::string_view line);

}  // namespace tether
