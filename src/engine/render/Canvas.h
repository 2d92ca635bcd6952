#pragma once
// A 2D drawing target in pixels, origin top left, y down. Everything can be drawn from convex
// polygons, so a target implements only Clear and FillConvexPolygon; one with its own curves
// and strokes (cairo) overrides the shapes that it draws better. Main thread only.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Render.h"

namespace tether {

// One number as printf's format shows it ("%.1f S"), for a label to draw.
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
    // Pixel text, `scale` pixels per font dot; returns the width drawn.
    float DrawText(const std::string& text, float x, float y, float scale, Color color);
    static float TextWidth(const std::string& text, float scale);
    // A colour channel as a byte, clamped to [0, 1] first.
    static std::uint8_t ChannelByte(float channel) {
        return static_cast<std::uint8_t>(std::lround(mathf::Clamp01(channel) * 255.0f));
    }
};

}  // namespace tether
