/*
 * Writes JSON strings, ready JSON fragments and numbers, either onto a std::string or through
 * JsonWriter, which fills the string's own buffer by pointer. Texts first go through a check of
 * eight bytes at a time; those that need no change are copied whole, and only the others take the
 * slow path that escapes control characters and repairs broken UTF-8. Both outputs share the
 * escaping code, since JsonWriter hands difficult strings to AppendJsonString.
 */
#include "analytics/events/detail/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tether::detail {

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is not one. Follows the
// Unicode table of well-formed byte sequences (no overlongs, surrogates or values past U+10FFFF).
std::size_t ValidSequenceLength(std::string_view text, std::size_t i, std::size_t& maximalPrefix) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    // Bounds for the second byte only. Four lead bytes narrow them: E0 and F0 to exclude overlong
    // forms, ED to exclude surrogates, F4 to stay within U+10FFFF. Later bytes use the full 80 to
    // BF range.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A byte that cannot start a sequence is consumed alone, so the caller always moves
        // forward.
        maximalPrefix = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) {
            maximalPrefix = k;
            return 0;
        }
        unsigned char next = byte(i + k);
        unsigned char lo = k == 1 ? low : 0x80;
        unsigned char hi = k == 1 ? high : 0xBF;
        if (next < lo || next > hi) {
            // The k bytes before this one were acceptable and are replaced as a unit; the
            // offending byte is left for the next round. For E2 82 followed by a quote, k is 2:
            // one replacement is written and the quote is still handled as a quote.
            maximalPrefix = k;
            return 0;
        }
    }
    return length;
}

void AppendEscapedControl(std::string& out, unsigned char c) {
    switch (c) {
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
    }
}

// Appends the non-ASCII sequence at text[i] (repaired if broken) and gives the bytes consumed.
std::size_t AppendMultibyte(std::string& out, std::string_view text, std::size_t i) {
    std::size_t prefix = 0;
    std::size_t length = ValidSequenceLength(text, i, prefix);
    if (length == 0) {
        out += REPLACEMENT;
        return prefix;
    }
    out.append(text.substr(i, length));
    return length;
}

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// Whether any byte of the word is below 0x20 or above 0x7F (and, with Quotes, is '"' or '\\'):
// eight bytes at a time, since every line runs its texts through these checks.
template <bool Quotes>
bool WordNeedsCare(std::uint64_t word) {
    // The subtraction sets a byte's top bit when the byte is below 0x20: 0x1F - 0x20 gives 0xFF,
    // while 0x20 gives 0x00. A borrow can disturb the next byte, but only after a lower byte was
    // already bad, so the answer for the whole word holds.
    std::uint64_t bad = word & HIGHS;
    bad |= (word - ONES * 0x20) & ~word & HIGHS;  // a byte below 0x20 (the others are ASCII here)
    if constexpr (Quotes) {
        // XOR turns a matching byte into zero, and subtracting one from zero sets its top bit, so
        // the same trick finds quotes and backslashes.
        std::uint64_t quote = word ^ (ONES * '"');
        std::uint64_t backslash = word ^ (ONES * '\\');
        bad |= (quote - ONES) & ~quote & HIGHS;
        bad |= (backslash - ONES) & ~backslash & HIGHS;
    }
    return bad != 0;
}

// Texts under eight bytes are checked as one padded word; longer ones word by word, then once more
// over their last eight bytes. With 13 bytes, the loop covers 0 to 7 and the final read 5 to 12.
template <bool Quotes>
bool AllPlain(std::string_view text) {
    const char* at = text.data();
    std::size_t size = text.size();
    std::uint64_t word;
    if (size < 8) {
        // Short texts (most keys) as one word, padded with a letter.
        word = ONES * 'a';
        // Each real byte replaces one padding letter. The letter passes every check, so the
        // padding cannot affect the result, and an empty text counts as plain.
        for (std::size_t i = 0; i < size; ++i) {
            word &= ~(std::uint64_t{0xFF} << (8 * i));
            word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
        }
        return !WordNeedsCare<Quotes>(word);
    }
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        // memcpy because the text may start at any address, where reading a 64-bit value directly
        // could be misaligned.
        std::memcpy(&word, at + i, sizeof word);
        if (WordNeedsCare<Quotes>(word)) return false;
    }
    // The last eight bytes, overlapping the words already checked.
    std::memcpy(&word, at + size - 8, sizeof word);
    return !WordNeedsCare<Quotes>(word);
}

// Text that goes between quotes as it is.
bool IsPlainAscii(std::string_view text) {
    return AllPlain<true>(text);
}

template <class T>
void AppendChars(std::string& out, T value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    if (IsPlainAscii(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Advances by the bytes consumed, which for a broken sequence may be fewer than its
            // lead byte announced.
            i += AppendMultibyte(out, text, i);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            AppendEscapedControl(out, c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

// Cleans a text that is already JSON without parsing it: it tracks only whether it is inside a
// string and whether a backslash is pending. Quotes are structure here, so the quick check ignores
// them and nothing is escaped a second time.
void AppendJsonFragment(std::string& out, std::string_view json) {
    if (AllPlain<false>(json)) {
        out += json;
        return;
    }
    bool inString = false;
    bool escaped = false;
    std::size_t i = 0;
    while (i < json.size()) {
        auto c = static_cast<unsigned char>(json[i]);
        if (c >= 0x80) {
            i += AppendMultibyte(out, json, i);
            // The sequence uses up any pending backslash, so the character after it is read
            // normally.
            escaped = false;
            continue;
        }
        if (inString) {
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the string and the second of two backslashes does not start a new escape.
            if (escaped) {
                escaped = false;
                if (c < 0x20) {
                    // A backslash before a raw control character: the escape it stood for.
                    out.pop_back();
                    // The escape brings its own backslash, hence the removal above: a backslash
                    // followed by a raw line feed comes out as \n, not \\n.
                    AppendEscapedControl(out, c);
                } else {
                    out += static_cast<char>(c);
                }
            } else if (c == '\\') {
                escaped = true;
                out += '\\';
            } else if (c == '"') {
                inString = false;
                out += '"';
            } else if (c < 0x20) {
                AppendEscapedControl(out, c);
            } else {
                out += static_cast<char>(c);
            }
        } else {
            if (c == '"') inString = true;
            // Whitespace between tokens: any control character there becomes a plain space.
            out += c < 0x20 ? ' ' : static_cast<char>(c);
        }
        ++i;
    }
}

void JsonWriter::Grow(std::size_t bytes) {
    // The size is taken before resizing, because resize may move the buffer and leave _at and _end
    // dangling; both are then rebuilt from this offset. Growing by at least STEP keeps small
    // writes from resizing each time.
    std::size_t used = Size();
    _out->resize(used + std::max(bytes, STEP));
    _at = _out->data() + used;
    _end = _out->data() + _out->size();
}

void JsonWriter::JsonString(std::string_view text) {
    if (!IsPlainAscii(text)) {
        WithString([&](std::string& out) { AppendJsonString(out, text); });
        return;
    }
    // Reserves the text and both quotes at once, so the pointer writes below need no further
    // checks.
    Room(text.size() + 2);
    *_at++ = '"';
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(_at, text.data(), text.size());
    _at += text.size();
    *_at++ = '"';
}

namespace {
constexpr std::size_t LONGEST_NUMBER = 32;  // to_chars' longest shortest form, with room to spare
}  // namespace

void JsonWriter::Number(std::int64_t value) {
    Room(LONGEST_NUMBER);
    _at = std::to_chars(_at, _end, value).ptr;
}

template <typename Float>
void JsonWriter::FloatNumber(Float value) {
    // JSON has no notation for NaN or infinity, so they are written as null.
    if (!std::isfinite(value)) {
        Put("null");
        return;
    }
    Room(LONGEST_NUMBER);
    // Kept at the argument's own type: the shortest form of 0.1f is 0.1, whereas widening it to
    // double first would print many more digits.
    _at = std::to_chars(_at, _end, value).ptr;
}

void JsonWriter::Number(float value) {
    FloatNumber(value);
}

void JsonWriter::Number(double value) {
    FloatNumber(value);
}

void AppendNumber(std::string& out, std::int64_t value) {
    AppendChars(out, value);
}

void AppendNumber(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    AppendChars(out, value);
}

void AppendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    AppendChars(out, value);
}

// Gives the bare text of a value, without quotes or escaping: true gives "true", 42 gives "42" and
// monostate gives an empty text. A caller putting it into JSON must still escape it.
std::string ValueText(const AnalyticsValue& value) {
    std::string text;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
            } else if constexpr (std::is_same_v<T, std::string>) {
                text = v;
            } else if constexpr (std::is_same_v<T, bool>) {
                text = v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int32_t> ||
                                 std::is_same_v<T, std::int64_t>) {
                AppendNumber(text, static_cast<std::int64_t>(v));
            } else {
                AppendNumber(text, v);
            }
        },
        value);
    return text;
}

}  // namespace tether::detail
