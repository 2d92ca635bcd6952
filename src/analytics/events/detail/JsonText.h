#pragma once
// Pieces of JSON text, written so that every event line parses and stays on one line.

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Writes the pieces of a text straight into the end of a string, with a check of room per piece
// instead of a call per append: an event line is some seventy short pieces. The same text as the
// functions above. While it writes, the string holds room past what was written; Finish (or the
// destructor) cuts it to what was written, and writing may go on after it. One thread.
class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) { Restart(out); }
    ~JsonWriter() { Finish(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Goes on at the end of `out`; the string written before must be finished (it may have been
    // moved away since).
    void Restart(std::string& out) {
        _out = &out;
        _at = _end = out.data() + out.size();
    }
    void Finish() {
        if (!_out) return;
        _out->resize(Size());
        _at = _end = _out->data() + _out->size();
    }
    // The length of the string as written so far.
    std::size_t Size() const { return static_cast<std::size_t>(_at - _out->data()); }

    void Put(char c) {
        Room(1);
        *_at++ = c;
    }
    void Put(std::string_view text) {
        Room(text.size());
        if (!text.empty()) std::memcpy(_at, text.data(), text.size());
        _at += text.size();
    }
    void JsonString(std::string_view text);  // as AppendJsonString
    void Number(std::int64_t value);         // as AppendNumber
    void Number(float value);
    void Number(double value);
    // A piece the string functions write (a rare one: a text with bytes to escape, a ready text).
    template <typename Write>
    void WithString(Write&& write) {
        Finish();
        write(*_out);
        _at = _end = _out->data() + _out->size();
    }

  private:
    // Grows the string by this much at least, so that the zeroes resize writes stay a small
    // share of what is written.
    static constexpr std::size_t STEP = 16 * 1024;

    void Room(std::size_t bytes) {
        if (static_cast<std::size_t>(_end - _at) < bytes) Grow(bytes);
    }
    void Grow(std::size_t bytes);
    template <typename Float>
    void FloatNumber(Float value);  // null for NaN and the infinities

    std::string* _out = nullptr;
    char* _at = nullptr;
    char* _end = nullptr;
};

}  // namespace tether::detail
