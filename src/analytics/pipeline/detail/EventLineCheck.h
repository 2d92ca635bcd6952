#pragma once
// Whether a line read from an event file may go to the gateway: one whole JSON object in valid
// UTF-8 with the line format's identity member ("id") as a string, no deeper than a batch may nest,
// within the line-size limit. Any thread; no state.

#include <cstddef>
#include <string>
#include <string_view>

namespace tether::detail {

// Levels a line may nest (the event object is the first); the batch around it adds one, and
// gateways refuse bodies deeper than 64.
constexpr int MAX_LINE_NESTING = 63;

// Empty when the line may be sent, else why not ("not valid UTF-8", ...). Only what the
// gateway needs to take the batch; the collector's CheckEventLine holds a line to the whole format.
std::string CheckSendableLine(std::string_view line, std::size_t maxLineBytes);

// Where the first byte that is not valid UTF-8 sits, or npos.
std::size_t FindInvalidUtf8(std::string_view text);

}  // namespace tether::detail
