#pragma once
// A 5x7 dot font for labels in pictures (upper-case letters, digits, a few signs); lower case
// draws as upper case, anything else as a blank.

#include <array>
#include <cstdint>

namespace tether {

class PixelFont {
  public:
    static constexpr int GLYPH_WIDTH = 5;
    static constexpr int GLYPH_HEIGHT = 7;
    static constexpr int ADVANCE = 6;  // dots from one glyph to the next

    // Rows top to bottom; bit 4 is the leftmost dot.
    static std::array<std::uint8_t, GLYPH_HEIGHT> Glyph(char c);
};

}  // namespace tether
