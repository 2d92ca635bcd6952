/*
 * Measures the box, in a root transform's local space, that holds the active rectangles at and
 * under a child transform. A walk down the hierarchy gathers the rectangles, then their world
 * corners are turned into root space and the extremes kept.
 */
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/Ui.h"

namespace tether {

namespace rect_transform_utility {

namespace {

// An inactive object ends the walk for its whole subtree; an active one without a rectangle adds
// nothing, but its children are still visited.
void CollectActiveRects(const Transform& transform, std::vector<const RectTransform*>& out) {
    const GameObject& object = transform.GetGameObject();
    if (!object.ActiveInHierarchy()) return;
    if (const auto* rect = object.GetComponent<RectTransform>()) out.push_back(rect);
    for (const Transform* child : transform.Children()) CollectActiveRects(*child, out);
}

}  // namespace

Bounds CalculateRelativeBounds(const Transform& root, std::span<const RectTransform* const> rects,
                               Vector3 (&corners)[4]) {
    // With no rectangles the extremes below would keep their inverted start values.
    if (rects.empty()) return Bounds();
    constexpr float LARGEST = std::numeric_limits<float>::max();
    Vector3 min{LARGEST, LARGEST, LARGEST};
    Vector3 max{-LARGEST, -LARGEST, -LARGEST};
    Matrix4x4 worldToLocal = root.WorldToLocalMatrix();
    for (const RectTransform* rect : rects) {
        rect->GetWorldCorners(corners);
        for (Vector3 corner : corners) {
            Vector3 local = worldToLocal.MultiplyPoint(corner);
            min = {std::min(min.x, local.x), std::min(min.y, local.y), std::min(min.z, local.z)};
            max = {std::max(max.x, local.x), std::max(max.y, local.y), std::max(max.z, local.z)};
        }
    }
    // The box starts without size at min and grows to max: extremes (0, 0, 0) and (4, 2, 0) give
    // the centre (2, 1, 0).
    Bounds bounds(min, Vector3::Zero());
    bounds.Encapsulate(max);
    return bounds;
}

Bounds CalculateRelativeRectTransformBounds(const Transform& root, const Transform& child) {
    std::vector<const RectTransform*> rects;
    CollectActiveRects(child, rects);
    Vector3 corners[4];
    return CalculateRelativeBounds(root, rects, corners);
}

}  // namespace rect_transform_utility

}  // namespace tether
