/*
 * Draws shapes and text through one cairo context onto an ARGB32 image in memory. The context
 * keeps its state between calls, so each drawing method starts a new path and sets the colour and
 * line width it needs, and settings meant for one call are undone after it. Shapes with a
 * non-finite coordinate or no opacity are dropped before they reach cairo. ToImage and
 * Premultiplied flush the surface before the pixels are read directly.
 */
#include "engine/render/CairoCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tether {

namespace {

bool Finite(Point2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

// A size below 1 becomes 1, so 0 by -5 gives a 1 by 1 picture. The initializers rely on the
// members' declaration order: sizes, then surface, then context.
CairoCanvas::CairoCanvas(int width, int height)
    : _width(std::max(width, 1)),
      _height(std::max(height, 1)),
      _surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, _width, _height)),
      _cairo(cairo_create(_surface)) {
    cairo_set_antialias(_cairo, CAIRO_ANTIALIAS_GOOD);
    cairo_set_fill_rule(_cairo, CAIRO_FILL_RULE_WINDING);
}

CairoCanvas::~CairoCanvas() {
    // The context holds its own reference to the surface, so the pixels are freed only once both
    // calls are done.
    cairo_destroy(_cairo);
    cairo_surface_destroy(_surface);
}

void CairoCanvas::SetColor(Color color) {
    // Whole bytes first, so that an opaque colour lands on the same bytes as on other canvases
    // (cairo would otherwise round through 16 bits its own way).
    auto channel = [](float value) { return ChannelByte(value) / 255.0; };
    // Cairo takes straight alpha here and premultiplies by itself. A channel byte of 128 goes in
    // as 128 / 255, about 0.502.
    cairo_set_source_rgba(_cairo, channel(color.r), channel(color.g), channel(color.b),
                          channel(color.a));
}

void CairoCanvas::Clear(Color color) {
    cairo_save(_cairo);
    // SOURCE replaces pixels, alpha included; with the default OVER, clearing to a transparent
    // colour would leave the old picture. The restore brings the former operator back for later
    // drawing.
    cairo_set_operator(_cairo, CAIRO_OPERATOR_SOURCE);
    SetColor(color);
    cairo_paint(_cairo);
    cairo_restore(_cairo);
}

void CairoCanvas::FillConvexPolygon(const std::vector<Point2>& points, Color color) {
    if (points.size() < 3 || color.a <= 0.0f) return;
    if (!std::all_of(points.begin(), points.end(), Finite)) return;
    cairo_new_path(_cairo);
    // With no current point, the first cairo_line_to acts as a move.
    for (const Point2& p : points) cairo_line_to(_cairo, p.x, p.y);
    cairo_close_path(_cairo);
    SetColor(color);
    cairo_fill(_cairo);
}

void CairoCanvas::FillCircle(Point2 center, float radius, Color color) {
    // Written as !(radius > 0) so that NaN is turned away too; `radius <= 0` would let it through.
    if (color.a <= 0.0f || !Finite(center) || !(radius > 0.0f)) return;
    cairo_new_path(_cairo);
    cairo_arc(_cairo, center.x, center.y, radius, 0.0, 2.0 * M_PI);
    SetColor(color);
    cairo_fill(_cairo);
}

void CairoCanvas::StrokeCircle(Point2 center, float radius, float width, Color color) {
    if (color.a <= 0.0f || !Finite(center) || !(radius > 0.0f)) return;
    // cairo_arc joins any current point to the arc's start with a line, so a leftover path would
    // add a spoke.
    cairo_new_path(_cairo);
    cairo_arc(_cairo, center.x, center.y, radius, 0.0, 2.0 * M_PI);
    SetColor(color);
    // The stroke is centred on the radius: radius 10 and width 2 cover 9 to 11.
    cairo_set_line_width(_cairo, std::max(width, 0.5f));
    cairo_stroke(_cairo);
}

void CairoCanvas::DrawLine(Point2 from, Point2 to, float width, Color color) {
    if (color.a <= 0.0f || !Finite(from) || !Finite(to)) return;
    cairo_new_path(_cairo);
    cairo_move_to(_cairo, from.x, from.y);
    cairo_line_to(_cairo, to.x, to.y);
    SetColor(color);
    cairo_set_line_width(_cairo, std::max(width, 1.0f));
    // Square ends reach half the width past each point, as in Canvas::DrawLine: width 4 from x =
    // 10 to x = 20 covers 8 to 22.
    cairo_set_line_cap(_cairo, CAIRO_LINE_CAP_SQUARE);
    cairo_stroke(_cairo);
}

void CairoCanvas::StrokePath(const std::vector<Point2>& points, float width, Color color) {
    if (points.size() < 2 || color.a <= 0.0f) return;
    if (!std::all_of(points.begin(), points.end(), Finite)) return;
    cairo_new_path(_cairo);
    cairo_move_to(_cairo, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(_cairo, points[i].x, points[i].y);
    SetColor(color);
    cairo_set_line_width(_cairo, std::max(width, 1.0f));
    cairo_set_line_cap(_cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(_cairo, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(_cairo);
}

void CairoCanvas::DrawPolyline(const std::vector<Point2>& points, float width, Color color) {
    StrokePath(points, width, color);
}

void CairoCanvas::DrawDashedPolyline(const std::vector<Point2>& points, float width, Color color,
                                     const std::vector<double>& dash) {
    // Round ends lengthen every dash by half the width on both sides: {6, 4} at width 2 shows
    // about 8 on and 2 off. An empty list gives a solid line.
    cairo_set_dash(_cairo, dash.data(), static_cast<int>(dash.size()), 0.0);
    StrokePath(points, width, color);
    // Runs even when StrokePath drew nothing; otherwise later lines and circles would come out
    // dashed.
    cairo_set_dash(_cairo, nullptr, 0, 0.0);
}

float CairoCanvas::DrawText(const std::string& text, float x, float capTop, float size, Color color,
                            FontWeight weight) {
    const Typeface* typeface = Typeface::ForText(text, x, capTop, size);
    if (!typeface) return 0.0f;
    std::string valid = Typeface::ValidUtf8(text);
    cairo_new_path(_cairo);
    typeface->Select(_cairo, size, weight);
    // `capTop` is the top of the capitals, while cairo places text by its baseline. Rounding puts
    // that on a whole pixel: capTop 10 plus a cap height of 14.6 gives 25.
    cairo_move_to(_cairo, x, std::round(capTop + CapHeight(size)));
    SetColor(color);
    cairo_show_text(_cairo, valid.c_str());
    // cairo_show_text leaves a current point after the last glyph; this drops it.
    cairo_new_path(_cairo);
    return typeface->Width(valid, size, weight);
}

const unsigned char* CairoCanvas::Premultiplied(int& stride) const {
    cairo_surface_flush(_surface);
    stride = cairo_image_surface_get_stride(_surface);
    return cairo_image_surface_get_data(_surface);
}

ImageCanvas CairoCanvas::ToImage() const {
    cairo_surface_flush(_surface);
    const unsigned char* data = cairo_image_surface_get_data(_surface);
    int stride = cairo_image_surface_get_stride(_surface);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(_width) *
                                   static_cast<std::size_t>(_height) * 4);
    std::uint8_t* out = rgba.data();
    for (int y = 0; y < _height; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < _width; ++x, out += 4) {
            // Native-endian 0xAARRGGBB, premultiplied by alpha.
            std::uint32_t pixel;
            // Copying avoids an unaligned or aliased read, and the shifts on the native value then
            // work in either byte order.
            std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
            std::uint32_t a = pixel >> 24;
            std::uint32_t channels[3] = {(pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff};
            // Undoes the premultiplying, with a / 2 added to round to nearest: channel 64 at alpha
            // 128 gives (16320 + 64) / 128 = 128. Alpha 0 must not reach the division.
            for (int c = 0; c < 3; ++c) {
                // Opaque pixels, nearly all of a picture, need no division.
                out[c] = static_cast<std::uint8_t>(a == 255 ? channels[c]
                                                   : a == 0 ? 0
                                                            : (channels[c] * 255 + a / 2) / a);
            }
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return ImageCanvas(_width, _height, std::move(rgba));
}

}  // namespace tether
