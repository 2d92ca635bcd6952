/*
 * Converts between UTF-8 and UTF-16 without ever failing: malformed input turns into U+FFFD and
 * decoding goes on after it. Text with unpaired surrogates or broken bytes therefore does not
 * survive a round trip.
 */
#include "platform/Text.h"

namespace tether {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; ToUtf8 sees to both. U+00E9 takes the
// two-byte form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
    // The smallest value allowed for each count of extra bytes. It rejects overlong forms: C0 80
    // decodes to 0, below 0x80.
    static constexpr char32_t MIN_VALUE[] = {0, 0x80, 0x800, 0x10000};
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xE  ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
        char32_t c = REPLACEMENT;
        // Stays 1 unless a whole sequence proves valid, so a bad lead skips only itself and the
        // next byte is tried afresh. A text ending in the cut-off sequence E2 82 gives two U+FFFD.
        std::size_t used = 1;
        if (extra == 0) {
            c = lead;
        } else if (extra > 0 && i + static_cast<std::size_t>(extra) < utf8.size()) {
            // Keeps the lead's payload bits: 5, 4 or 3 of them for 1, 2 or 3 extra bytes.
            char32_t value = lead & (0x3F >> extra);
            bool valid = true;
            for (int k = 1; valid && k <= extra; ++k) {
                auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
                valid = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3F);
            }
            if (valid && value >= MIN_VALUE[extra] && value <= 0x10FFFF &&
                (value < 0xD800 || value > 0xDFFF)) {
                c = value;
                used = static_cast<std::size_t>(extra) + 1;
            }
        }
        i += used;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits, 0x3D and 0x200, give D83D
            // DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Undoes the split in ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = REPLACEMENT;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Only null yields nullText; an empty text stays empty.
std::string NullableToUtf8(const NullableText& text, std::string_view nullText) {
    return text ? ToUtf8(*text) : std::string(nullText);
}

}  // namespace tether
