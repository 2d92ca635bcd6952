#pragma once
// Draws the user interface over the game, as a screen overlay: each root rectangle (a canvas)
// is fitted into the window, keeping its shape, and its active images and texts are drawn in
// hierarchy order, parents under children. In a window taller than wide, a wide canvas is laid
// out for it: its side panel (a child named "Sidebar" at a side) becomes a band across the
// bottom with the panel's blocks in columns, and the rest is narrowed to what it shows, so its
// type stays readable. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "engine/render/Canvas.h"
#include "engine/render/View2D.h"
#include "platform/World.h"

namespace tether {

class RectTransform;

// How a text is set in its rectangle: wrapped at spaces to the rectangle's width, and smaller
// when it would otherwise run out of the rectangle or break a word.
struct UiLabelLayout {
    std::vector<std::string> lines;
    float size = 1.0f;        // pixels to the em
    float lineHeight = 1.0f;  // pixels from one line to the next
    bool fits = false;        // whole words, inside the rectangle; false only at the smallest size
};

class UiOverlay {
  public:
    static constexpr const char* SIDEBAR = "Sidebar";

    void Draw(Canvas& canvas, const World& world) const;
    // The smallest size a label is set at, in pixels to the em.
    static constexpr float MIN_TEXT_SIZE = 8.0f;

    // `scale` is window pixels per canvas unit; the box is in window pixels.
    static UiLabelLayout LayOutLabel(const std::string& text, int fontSize, float scale,
                                     float boxWidth, float boxHeight);
    // Where a rectangle of the user interface lands in a window of this size (pixels, top
    // left corner), or nullopt when its canvas has no area.
    static std::optional<Rect2> ScreenRect(const RectTransform& rect, float windowWidth,
                                           float windowHeight);
    // Window pixels per unit of the rectangle's own, as its text is set: its canvas's fit (or its
    // block's, in a band below) times its scale. Nullopt as above.
    static std::optional<float> PixelsPerUnit(const RectTransform& rect, float windowWidth,
                                              float windowHeight);
};

}  // namespace tether
