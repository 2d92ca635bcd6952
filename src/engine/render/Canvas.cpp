#include "engine/render/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/render/PixelFont.h"

namespace tether {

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
    return std::clamp(static_cast<int>(radius * 1.5f), 12, 96);
}

}  // namespace

void Canvas::FillCircle(Point2 center, float radius, Color color) {
    int sides = CircleSides(radius);
    std::vector<Point2> points;
    points.reserve(static_cast<std::size_t>(sides));
    for (int i = 0; i < sides; ++i) {
        float angle = 2.0f * PI * static_cast<float>(i) / static_cast<float>(sides);
        points.push_back(
            {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)});
    }
    FillConvexPolygon(points, color);
}

void Canvas::StrokeCircle(Point2 center, float radius, float width, Color color) {
    int sides = CircleSides(radius);
    float inner = std::max(0.0f, radius - width * 0.5f);
    float outer = radius + width * 0.5f;
    for (int i = 0; i < sides; ++i) {
        float a0 = 2.0f * PI * static_cast<float>(i) / static_cast<float>(sides);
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
    if (length < 1e-4f) {
        FillRect(from.x - half, from.y - half, 2 * half, 2 * half, color);
        return;
    }
    // Unit direction and its normal, both scaled to half the width.
    float ux = dx / length * half, uy = dy / length * half;
    float nx = -uy, ny = ux;
    FillConvexPolygon({{from.x - ux + nx, from.y - uy + ny},
                       {to.x + ux + nx, to.y + uy + ny},
                       {to.x + ux - nx, to.y + uy - ny},
                       {from.x - ux - nx, from.y - uy - ny}},
                      color);
}

void Canvas::DrawPolyline(const std::vector<Point2>& points, float width, Color color) {
    for (std::size_t i = 1; i < points.size(); ++i)
        DrawLine(points[i - 1], points[i], width, color);
}

float Canvas::DrawText(const std::string& text, float x, float y, float scale, Color color) {
    float cursor = x;
    for (char c : text) {
        auto rows = PixelFont::Glyph(c);
        for (int row = 0; row < PixelFont::GLYPH_HEIGHT; ++row) {
            for (int column = 0; column < PixelFont::GLYPH_WIDTH; ++column) {
                if (rows[static_cast<std::size_t>(row)] &
                    (1u << (PixelFont::GLYPH_WIDTH - 1 - column))) {
                    FillRect(cursor + static_cast<float>(column) * scale,
                             y + static_cast<float>(row) * scale, scale, scale, color);
                }
            }
        }
        cursor += PixelFont::ADVANCE * scale;
    }
    return cursor - x;
}

float Canvas::TextWidth(const std::string& text, float scale) {
    return static_cast<float>(text.size()) * PixelFont::ADVANCE * scale;
}

}  // namespace tether
