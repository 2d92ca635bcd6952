#include "analytics/events/detail/JsonText.h"

#include <charconv>
#include <cmath>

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

bool IsPlainAscii(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

template <class T>
void AppendChars(std::string& out, T value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    if (IsPlainAscii(text)) {
        out += text;
        out += '"';
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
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

void AppendJsonFragment(std::string& out, std::string_view json) {
    bool clean = true;
    for (char ch : json) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80) {
            clean = false;
            break;
        }
    }
    if (clean) {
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
            escaped = false;
            continue;
        }
        if (inString) {
            if (escaped) {
                escaped = false;
                if (c < 0x20) {
                    // A backslash before a raw control character: the escape it stood for.
                    out.pop_back();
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
