/*
 * Supplies default drawing for canvases that can fill a convex polygon: rectangles, circles, rings
 * and lines are all reduced to the virtual FillConvexPolygon, and polylines to DrawLine. Text
 * takes another path: cairo renders it into a coverage mask, whose pixels are then painted one by
 * one through FillRect. Text measures scale with the size and have fallbacks for when no typeface
 * is loaded.
 */
#include "engine/render/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tether {

// `format` must take exactly one double. Results longer than 63 characters are cut off, since
// snprintf keeps within the buffer and ends it with a zero.
std::string FormatNumber(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void Canvas::FillRect(float x, float y, float width, float height, Color color) {
    FillConvexPolygon({{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}, color);
}

namespace {

// Enough sides that the edge looks round at the size drawn.
int CircleSides(float radius) {
    // Radius 20 gives 30 sides; radius 5 would give 7 and is raised to 12; radius 100 would give
    // 150 and is held at 96.
    return std::clamp(static_cast<int>(radius * 1.5f), 12, 96);
}

}  // namespace

void Canvas::FillCircle(Point2 center, float radius, Color color) {
    int sides = CircleSides(radius);
    std::vector<Point2> points;
    points.reserve(static_cast<std::size_t>(sides));
    for (int i = 0; i < sides; ++i) {
        // Worked out from `i` rather than summed up, so rounding errors do not build up around the
        // circle.
        float angle = 2.0f * PI * static_cast<float>(i) / static_cast<float>(sides);
        points.push_back(
            {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)});
    }
    FillConvexPolygon(points, color);
}

void Canvas::StrokeCircle(Point2 center, float radius, float width, Color color) {
    int sides = CircleSides(radius);
    // A ring is not convex, so it is filled as one four-sided piece per side. A stroke wider than
    // the circle closes the hole: radius 3 and width 8 give inner 0 and outer 7, a full disc.
    float inner = std::max(0.0f, radius - width * 0.5f);
    float outer = radius + width * 0.5f;
    for (int i = 0; i < sides; ++i) {
        float a0 = 2.0f * PI * static_cast<float>(i) / static_cast<float>(sides);
        // The same formula as the next piece's a0, so neighbouring pieces share their corners
        // exactly.
        float a1 = 2.0f * PI * static_cast<float>(i + 1) / static_cast<float>(sides);
        FillConvexPolygon({{center.x + inner * std::cos(a0), center.y + inner * std::sin(a0)},
                           {center.x + outer * std::cos(a0), center.y + outer * std::sin(a0)},
                           {center.x + outer * std::cos(a1), center.y + outer * std::sin(a1)},
                           {center.x + inner * std::cos(a1), center.y + inner * std::sin(a1)}},
                          color);
    }
}

void Canvas::DrawLine(Point2 from, Point2 to, float width, Color color) {
    float dx = to.x - from.x;
    float dy = to.y - from.y;
    float length = std::sqrt(dx * dx + dy * dy);
    float half = std::max(width, 1.0f) * 0.5f;
    // Too short to have a usable direction, and a length of zero would divide by zero below; a
    // square of the line's width stands in.
    if (length < 1e-4f) {
        FillRect(from.x - half, from.y - half, 2 * half, 2 * half, color);
        return;
    }
    // Unit direction and its normal, both scaled to half the width.
    float ux = dx / length * half, uy = dy / length * half;
    // From (0, 0) to (10, 0) at width 4: half is 2, u is (2, 0) and n is (0, 2), so the corners
    // are (-2, 2), (12, 2), (12, -2) and (-2, -2).
    float nx = -uy, ny = ux;
    FillConvexPolygon({{from.x - ux + nx, from.y - uy + ny},
                       {to.x + ux + nx, to.y + uy + ny},
                       {to.x + ux - nx, to.y + uy - ny},
                       {from.x - ux - nx, from.y - uy - ny}},
                      color);
}

void Canvas::DrawPolyline(const std::vector<Point2>& points, float width, Color color) {
    // Starting at 1 means that an empty list or a single point draws nothing.
    for (std::size_t i = 1; i < points.size(); ++i)
        DrawLine(points[i - 1], points[i], width, color);
}

float Canvas::DrawText(const std::string& text, float x, float capTop, float size, Color color,
                       FontWeight weight) {
    const Typeface* typeface = Typeface::ForText(text, x, capTop, size);
    if (!typeface) return 0.0f;
    std::string valid = Typeface::ValidUtf8(text);
    float advance = typeface->Width(valid, size, weight);
    float baseline = std::round(capTop + CapHeight(size));
    // The glyphs' coverage in a mask a little larger than the text, then each covered pixel
    // blended in by its share.
    int left = static_cast<int>(std::floor(x)) - 2;
    int top = static_cast<int>(std::floor(baseline - typeface->ascent * size)) - 2;
    int right = static_cast<int>(std::ceil(x + advance)) + 2;
    int bottom = static_cast<int>(std::ceil(baseline + typeface->descent * size)) + 2;
    // Clipping before the mask is made keeps it no larger than the canvas. Text wholly outside
    // still returns its advance, so a caller can go on placing what follows.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, Width());
    bottom = std::min(bottom, Height());
    if (right <= left || bottom <= top) return advance;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
    cairo_t* cairo = cairo_create(mask);
    typeface->Select(cairo, size, weight);
    // Shifts the text into the mask's coordinates and keeps the fraction of x: at x = 10.4, left
    // is 8 and the text starts at 2.4.
    cairo_move_to(cairo, x - static_cast<float>(left), baseline - static_cast<float>(top));
    cairo_show_text(cairo, valid.c_str());
    cairo_destroy(cairo);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    for (int row = 0; row < bottom - top; ++row) {
        for (int column = 0; column < right - left; ++column) {
            // Rows are `stride` bytes apart, which may be more than the mask's width.
            unsigned char coverage = data[static_cast<std::ptrdiff_t>(row) * stride + column];
            if (coverage == 0) continue;
            Color shade = color;
            // Coverage 128 on a colour with alpha 0.5 gives about 0.25, which keeps the glyph
            // edges smooth.
            shade.a *= static_cast<float>(coverage) / 255.0f;
            FillRect(static_cast<float>(left + column), static_cast<float>(top + row), 1, 1, shade);
        }
    }
    cairo_surface_destroy(mask);
    return advance;
}

float Canvas::TextWidth(const std::string& text, float size, FontWeight weight) {
    const Typeface* typeface = Typeface::Loaded();
    return typeface ? typeface->Width(text, size, weight) : 0.0f;
}

float Canvas::CapHeight(float size) {
    const Typeface* typeface = Typeface::Loaded();
    // Without a typeface a fixed share of the size stands in, so layout still gets a usable
    // height: size 20 gives 14.6.
    return (typeface ? typeface->capHeight : 0.73f) * size;
}

float Canvas::Descent(float size) {
    const Typeface* typeface = Typeface::Loaded();
    // The depth below the baseline, with its own fallback: size 20 gives 4.8.
    return (typeface ? typeface->descent : 0.24f) * size;
}

}  // namespace tether
