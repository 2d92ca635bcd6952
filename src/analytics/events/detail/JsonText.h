#pragma once
// Pieces of JSON text, written so that every event line parses and stays on one line.

#include <string>
#include <string_view>

#include "analytics/events/AnalyticsValue.h"

namespace tether::detail {

// Appends text as a JSON string: quote, backslash and every control character escaped, and any
// byte sequence that is not UTF-8 replaced by U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
// Appends a ready JSON text as it is, except that line breaks outside strings become spaces,
// control characters inside strings are escaped and broken UTF-8 is repaired.
void AppendJsonFragment(std::string& out, std::string_view json);
// Numbers in the culture-independent shortest round-trip form (12.5 stays 12.5). JSON has no
// form for NaN or infinity; those are written as null.
void AppendNumber(std::string& out, std::int64_t value);
void AppendNumber(std::string& out, float value);
void AppendNumber(std::string& out, double value);
// The value's text: a string as it is, a bool as true or false, a number as above, null as "".
std::string ValueText(const AnalyticsValue& value);

}  // namespace tether::detail
