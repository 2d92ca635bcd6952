/*
 * Turns world x and y into canvas pixels using one centre and one scale for both axes, so shapes
 * keep their proportions. The scale comes either from a camera's orthographic size or from the
 * tighter side of a box that has to fit, and ToScreen applies it.
 */
#include "engine/render/View2D.h"

#include <algorithm>

#include "platform/Render.h"

namespace tether {

void Bounds2::Include(float x, float y) {
    if (empty) {
        minX = maxX = x;
        minY = maxY = y;
        empty = false;
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

// Two opposite corners are enough to grow the box; an empty one is skipped, as its zeros would
// pull in the origin.
void Bounds2::Include(const Bounds2& other) {
    if (other.empty) return;
    Include(other.minX, other.minY);
    Include(other.maxX, other.maxY);
}

View2D::View2D(Rect2 viewport, float centerX, float centerY, float pixelsPerUnit)
    : _viewport(viewport), _centerX(centerX), _centerY(centerY), _pixelsPerUnit(pixelsPerUnit) {}

View2D View2D::FromCamera(const World& world, Rect2 viewport, const Bounds2& fallback) {
    // value_or evaluates its argument even when a camera is found, so Fit runs every time.
    return OfCamera(world, viewport).value_or(Fit(fallback, viewport));
}

std::optional<View2D> View2D::OfCamera(const World& world, Rect2 viewport, float minAspect) {
    Camera* found = nullptr;
    for (Camera* camera : world.FindObjectsOfType<Camera>()) {
        if (camera->GetGameObject().CompareTag("MainCamera")) {
            found = camera;
            break;
        }
        if (!found) found = camera;
    }
    if (!found || found->orthographicSize <= 0.0f) return std::nullopt;
    Vector3 at = found->GetTransform().Position();
    // The orthographic size is half the visible height: 720 pixels at size 5 give 720 / 10 = 72
    // pixels per unit.
    float pixelsPerUnit = viewport.height / (2.0f * found->orthographicSize);
    if (minAspect > 0.0f) {
        // With width 360 and minAspect 1 the limit is 360 / 10 = 36, which wins over 72 and shows
        // more world.
        pixelsPerUnit =
            std::min(pixelsPerUnit, viewport.width / (2.0f * found->orthographicSize * minAspect));
    }
    return View2D(viewport, at.x, at.y, pixelsPerUnit);
}

View2D View2D::Fit(const Bounds2& bounds, Rect2 viewport, float margin) {
    if (bounds.empty) return View2D(viewport, 0.0f, 0.0f, viewport.height / 16.0f);
    // At least one unit each way, so a single point does not divide by zero.
    float width = std::max(bounds.maxX - bounds.minX, 1.0f);
    float height = std::max(bounds.maxY - bounds.minY, 1.0f);
    float usableWidth = viewport.width * (1.0f - 2.0f * margin);
    float usableHeight = viewport.height * (1.0f - 2.0f * margin);
    float pixelsPerUnit = std::min(usableWidth / width, usableHeight / height);
    return View2D(viewport, (bounds.minX + bounds.maxX) * 0.5f, (bounds.minY + bounds.maxY) * 0.5f,
                  pixelsPerUnit);
}

Point2 View2D::ToScreen(Vector3 world) const {
    // World y grows upwards and pixel y downwards, hence the minus.
    return {_viewport.x + _viewport.width * 0.5f + (world.x - _centerX) * _pixelsPerUnit,
            _viewport.y + _viewport.height * 0.5f - (world.y - _centerY) * _pixelsPerUnit};
}

}  // namespace tether
