#pragma once
// The name of an event file: "events_" + Unix seconds + ".jsonl". The store makes and lists them,
// the upload queue keys its states by their number, and the send loop names them in its lines.
// No state.

#include <string_view>

namespace tether::detail {

inline constexpr std::string_view EVENT_FILE_PREFIX = "events_";
inline constexpr std::string_view EVENT_FILE_SUFFIX = ".jsonl";

// The name part of a path: what follows its last '/'.
inline std::string_view FileNameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tether::detail
