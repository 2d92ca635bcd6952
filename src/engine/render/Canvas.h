#pragma once
// A 2D drawing target in pixels, origin top left, y down. Everything can be drawn from convex
// polygons, so a target implements only Clear and FillConvexPolygon; one with its own curves
// and strokes (cairo) overrides the shapes that it draws better. Main thread only.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/Typeface.h"
#include "platform/Render.h"

namespace tether {

// One number as printf's format shows it ("%.1f s"), for a label to draw.
std::string FormatNumber(const char* format, double value);

struct Point2 {
    float x = 0.0f;
    float y = 0.0f;
};

class Canvas {
  public:
    virtual ~Canvas() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void Clear(Color color) = 0;
    // Blends by the colour's alpha. Points in either winding order.
    virtual void FillConvexPolygon(const std::vector<Point2>& points, Color color) = 0;

    void FillRect(float x, float y, float width, float height, Color color);
    virtual void FillCircle(Point2 center, float radius, Color color);
    virtual void StrokeCircle(Point2 center, float radius, float width, Color color);
    // A line of the given width in pixels, with square ends.
    virtual void DrawLine(Point2 from, Point2 to, float width, Color color);
    virtual void DrawPolyline(const std::vector<Point2>& points, float width, Color color);
    // Text in the typeface (Typeface), `size` pixels to the em, from `x` on a baseline put on
    // a whole pixel `CapHeight(size)` below `capTop`, so that the tops of capitals and digits
    // line up with `capTop`; returns its advance. Draws nothing where no typeface was found.
    // This canvas draws it from the glyphs' coverage, a pixel at a time.
    virtual float DrawText(const std::string& text, float x, float capTop, float size, Color color,
                           FontWeight weight = FontWeight::Regular);
    static float TextWidth(const std::string& text, float size,
                           FontWeight weight = FontWeight::Regular);
    // Pixels from the baseline to the top of a capital, and below it to the lowest descender.
    static float CapHeight(float size);
    static float Descent(float size);
    // A colour channel as a byte, clamped to [0, 1] first.
    static std::uint8_t ChannelByte(float channel) {
        return static_cast<std::uint8_t>(std::lround(mathf::Clamp01(channel) * 255.0f));
    }
};

}  // namespace tether
