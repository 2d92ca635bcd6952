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
std::vector<std::string> Wrap(const std::string& text, std::size_t columns) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        while (paragraph.size() > columns) {
            std::size_t cut = paragraph.rfind(' ', columns);
            if (cut == std::string::npos || cut < columns / 2) cut = columns;
            lines.push_back(paragraph.substr(0, cut));
            paragraph.erase(0, paragraph[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(paragraph);
    }
    return lines;
}

// Centred in its rectangle, wrapped to its width, and smaller when it would not fit its height.
void DrawLabel(Canvas& canvas, const Text& text, const std::vector<Point2>& corners, float scale) {
    float left = std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    float right = std::max({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    float top = std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    float bottom = std::max({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    // The dot font is seven dots high; a font size is about nine.
    float dot = std::max(1.0f, std::round(static_cast<float>(text.fontSize) * scale / 9.0f));
    std::vector<std::string> lines;
    for (;; dot -= 1.0f) {
        auto columns =
            static_cast<std::size_t>(std::max(1.0f, (right - left) / (PixelFont::ADVANCE * dot)));
        lines = Wrap(text.text, columns);
        float height = static_cast<float>(lines.size()) * (PixelFont::GLYPH_HEIGHT + 3) * dot;
        if (dot <= 1.0f || height <= bottom - top) break;
    }
    float lineHeight = (PixelFont::GLYPH_HEIGHT + 3) * dot;
    float y =
        (top + bottom) * 0.5f - static_cast<float>(lines.size()) * lineHeight * 0.5f + 1.5f * dot;
    for (const std::string& line : lines) {
        float width = Canvas::TextWidth(line, dot);
        canvas.DrawText(line, (left + right) * 0.5f - width * 0.5f, y, dot, text.color);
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

}  // namespace

void UiOverlay::Draw(Canvas& canvas, const World& world) const {
    for (GameObject* root : world.AllObjects()) {
        const RectTransform* rect = root->GetComponent<RectTransform>();
        if (!rect || !root->ActiveInHierarchy() || rect->ParentRect()) continue;
        Vector3 corners[4];
        rect->GetWorldCorners(corners);
        Bounds2 extent;
        for (Vector3 c : corners) extent.Include(c.x, c.y);
        float extentWidth = extent.maxX - extent.minX, extentHeight = extent.maxY - extent.minY;
        if (extentWidth <= 0.0f || extentHeight <= 0.0f) continue;
        float width = static_cast<float>(canvas.Width()),
              height = static_cast<float>(canvas.Height());
        float scale = std::min(width / extentWidth, height / extentHeight);
        Fit fit{extent.minX, extent.maxY, scale, (width - extentWidth * scale) * 0.5f,
                (height - extentHeight * scale) * 0.5f};
        DrawTree(canvas, *root, fit);
    }
}

}  // namespace tether
