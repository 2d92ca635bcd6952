#include "engine/render/UiOverlay.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/PixelFont.h"
#include "engine/render/View2D.h"
#include "platform/Ui.h"
#include "platform/UiGraphics.h"

namespace tether {

namespace {

// Maps a canvas's own units (world units of its rectangle) to window pixels.
struct Fit {
    float minX, maxY, scale, offsetX, offsetY;
    Point2 ToScreen(Vector3 p) const {
        return {offsetX + (p.x - minX) * scale, offsetY + (maxY - p.y) * scale};
    }
};

// Lines of at most `columns` characters, broken at spaces where one is near, and at '\n'.
// `cutWord` is set when a word had to be broken.
std::vector<std::string> Wrap(const std::string& text, std::size_t columns, bool& cutWord) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        while (paragraph.size() > columns) {
            std::size_t cut = paragraph.rfind(' ', columns);
            if (cut == std::string::npos || cut < columns / 2) {
                cut = columns;
                cutWord = cutWord || paragraph[cut] != ' ';
            }
            lines.push_back(paragraph.substr(0, cut));
            paragraph.erase(0, paragraph[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(paragraph);
    }
    return lines;
}

// Centred in its rectangle.
void DrawLabel(Canvas& canvas, const Text& text, const std::vector<Point2>& corners, float scale) {
    float left = std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    float right = std::max({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    float top = std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    float bottom = std::max({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    UiLabelLayout layout =
        UiOverlay::LayOutLabel(text.text, text.fontSize, scale, right - left, bottom - top);
    float dot = layout.dot;
    float lineHeight = (PixelFont::GLYPH_HEIGHT + 3) * dot;
    float y = (top + bottom) * 0.5f - static_cast<float>(layout.lines.size()) * lineHeight * 0.5f +
              1.5f * dot;
    // Dots on whole pixels, so that every dot of a glyph is the same size.
    for (const std::string& line : layout.lines) {
        float width = Canvas::TextWidth(line, dot) - dot;
        canvas.DrawText(line, std::round((left + right - width) * 0.5f), std::round(y), dot,
                        text.color);
        y += lineHeight;
    }
}

void DrawTree(Canvas& canvas, const GameObject& object, const Fit& fit) {
    if (!object.ActiveInHierarchy()) return;
    if (const RectTransform* rect = object.GetComponent<RectTransform>()) {
        Vector3 corners[4];
        rect->GetWorldCorners(corners);
        std::vector<Point2> points;
        for (Vector3 corner : corners) points.push_back(fit.ToScreen(corner));
        for (const Graphic* graphic : object.GetComponents<Graphic>()) {
            if (!graphic->IsActiveAndEnabled()) continue;
            if (const auto* text = dynamic_cast<const Text*>(graphic)) {
                DrawLabel(canvas, *text, points, fit.scale);
            } else {
                canvas.FillConvexPolygon(points, graphic->color);
            }
        }
    }
    for (const Transform* child : object.GetTransform().Children())
        DrawTree(canvas, child->GetGameObject(), fit);
}

// How a root rectangle (a canvas) is fitted into the window: whole, keeping its shape, centred.
std::optional<Fit> FitOf(const RectTransform& root, float width, float height) {
    Vector3 corners[4];
    root.GetWorldCorners(corners);
    Bounds2 extent;
    for (Vector3 c : corners) extent.Include(c.x, c.y);
    float extentWidth = extent.maxX - extent.minX, extentHeight = extent.maxY - extent.minY;
    if (extentWidth <= 0.0f || extentHeight <= 0.0f) return std::nullopt;
    float scale = std::min(width / extentWidth, height / extentHeight);
    return Fit{extent.minX, extent.maxY, scale, (width - extentWidth * scale) * 0.5f,
               (height - extentHeight * scale) * 0.5f};
}

// The fit of the canvas that the rectangle belongs to.
std::optional<Fit> FitOfCanvasOf(const RectTransform& rect, float width, float height) {
    const RectTransform* root = &rect;
    while (const RectTransform* parent = root->ParentRect()) root = parent;
    return FitOf(*root, width, height);
}

}  // namespace

void UiOverlay::Draw(Canvas& canvas, const World& world) const {
    for (GameObject* root : world.AllObjects()) {
        const RectTransform* rect = root->GetComponent<RectTransform>();
        if (!rect || !root->ActiveInHierarchy() || rect->ParentRect()) continue;
        auto fit =
            FitOf(*rect, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height()));
        if (fit) DrawTree(canvas, *root, *fit);
    }
}

UiLabelLayout UiOverlay::LayOutLabel(const std::string& text, int fontSize, float scale,
                                     float boxWidth, float boxHeight) {
    // The dot font is seven dots high; a font size is about nine.
    float dot = std::max(1.0f, std::round(static_cast<float>(fontSize) * scale / 9.0f));
    UiLabelLayout layout;
    for (;; dot -= 1.0f) {
        auto columns =
            static_cast<std::size_t>(std::max(1.0f, boxWidth / (PixelFont::ADVANCE * dot)));
        bool cutWord = false;
        layout.lines = Wrap(text, columns, cutWord);
        layout.dot = dot;
        float height =
            static_cast<float>(layout.lines.size()) * (PixelFont::GLYPH_HEIGHT + 3) * dot;
        layout.fits = !cutWord && height <= boxHeight + 0.5f;
        if (layout.fits || dot <= 1.0f) return layout;
    }
}

std::optional<float> UiOverlay::PixelsPerUnit(const RectTransform& rect, float windowWidth,
                                              float windowHeight) {
    auto fit = FitOfCanvasOf(rect, windowWidth, windowHeight);
    if (!fit) return std::nullopt;
    return fit->scale;
}

std::optional<Rect2> UiOverlay::ScreenRect(const RectTransform& rect, float windowWidth,
                                           float windowHeight) {
    auto fit = FitOfCanvasOf(rect, windowWidth, windowHeight);
    if (!fit) return std::nullopt;
    Vector3 corners[4];
    rect.GetWorldCorners(corners);
    Bounds2 extent;
    for (Vector3 corner : corners) {
        Point2 p = fit->ToScreen(corner);
        extent.Include(p.x, p.y);
    }
    return Rect2{extent.minX, extent.minY, extent.maxX - extent.minX, extent.maxY - extent.minY};
}

}  // namespace tether
