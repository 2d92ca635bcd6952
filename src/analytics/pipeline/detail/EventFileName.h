#pragma once
// The name of an event file: "events_" + Unix seconds + ".jsonl". The store makes and lists them,
// the upload queue keys its states by their number, and the send loop names them in its lines.
// No state.

#include <string.h>

#include <optional>
#include <string>
#include <string_view>

namespace tether::detail {

inline constexpr std::string_view EVENT_FILE_PREFIX = "events_";
inline constexpr std::string_view EVENT_FILE_SUFFIX = ".jsonl";

// The seconds of an event file's name as written in it: one digit or more between the prefix
// and the suffix; none for a name of another form.
inline std::optional<std::string_view> EventFileDigits(std::string_view name) {
    if (name.size() <= EVENT_FILE_PREFIX.size() + EVENT_FILE_SUFFIX.size() ||
        !name.starts_with(EVENT_FILE_PREFIX) || !name.ends_with(EVENT_FILE_SUFFIX)) {
        return std::nullopt;
    }
    std::string_view digits =
        name.substr(EVENT_FILE_PREFIX.size(),
                    name.size() - EVENT_FILE_PREFIX.size() - EVENT_FILE_SUFFIX.size());
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return digits;
}

// The name part of a path: what follows its last '/'. A pass asks it of every file waiting, and
// rfind looks at one byte at a time.
inline std::string_view FileNameOf(std::string_view path) {
    const void* slash = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
    if (!slash) return path;
    return path.substr(static_cast<std::size_t>(static_cast<const char*>(slash) - path.data()) + 1);
}

// The same, as a text of its own, for the log lines that name the file.
inline std::string FileNameText(std::string_view path) {
    return std::string(FileNameOf(path));
}

}  // namespace tether::detail
