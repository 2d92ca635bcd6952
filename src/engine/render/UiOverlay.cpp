#include "engine/render/UiOverlay.h"

#include <algorithm>
#include <cmath>

#include "engine/render/PixelFont.h"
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
                // The dot font is seven dots high; a font size is about nine.
                float dot = std::max(
                    1.0f, std::round(static_cast<float>(text->fontSize) * fit.scale / 9.0f));
                float width = Canvas::TextWidth(text->text, dot);
                float centerX = (points[0].x + points[2].x) * 0.5f;
                float centerY = (points[0].y + points[2].y) * 0.5f;
                canvas.DrawText(text->text, centerX - width * 0.5f,
                                centerY - dot * PixelFont::GLYPH_HEIGHT * 0.5f, dot,
                                graphic->color);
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
        float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        for (Vector3 c : corners) {
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
        }
        if (maxX - minX <= 0.0f || maxY - minY <= 0.0f) continue;
        float width = static_cast<float>(canvas.Width()),
              height = static_cast<float>(canvas.Height());
        float scale = std::min(width / (maxX - minX), height / (maxY - minY));
        Fit fit{minX, maxY, scale, (width - (maxX - minX) * scale) * 0.5f,
                (height - (maxY - minY) * scale) * 0.5f};
        DrawTree(canvas, *root, fit);
    }
}

}  // namespace tether
