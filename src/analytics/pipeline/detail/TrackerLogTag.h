#pragma once
// The tag of the tracker's log lines: its pieces (the renderer, the event-file store and the send
// loop) write them in its name.

namespace tether::detail {

inline constexpr const char* TRACKER_LOG_TAG = "Analytics - Tracker";

}  // namespace tether::detail
