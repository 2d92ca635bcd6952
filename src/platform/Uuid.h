#pragma once
// Random (version 4) UUIDs in their 36-character hyphenated lower-case form. Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tether {

std::string NewUuid();
// The same into a buffer of UUID_TEXT_LENGTH characters, for callers that make one per event and
// keep no copy.
inline constexpr std::size_t UUID_TEXT_LENGTH = 36;
void NewUuid(char* text);

// Whether text is such a UUID: what the analytics client writes and the collector checks.
inline bool IsUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen != (c == '-')) return false;
        if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

}  // namespace tether
