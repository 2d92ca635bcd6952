#include "ui/BoxCollider2dMatchRectTransform.h"

#include <algorithm>
#include <limits>

namespace tether {

void BoxCollider2dMatchRectTransform::SetIncludeChildren(bool includeChildren) {
    if (includeChildren == _includeChildren) return;
    _includeChildren = includeChildren;
    MatchSize();
}

void BoxCollider2dMatchRectTransform::SetMargin(Vector2 margin) {
    if (Vector2::Approximately(margin, _margin)) return;
    _margin = margin;
    MatchSize();
}

void BoxCollider2dMatchRectTransform::Update() {
    // Descendants may move without telling this object; the cost grows with their number.
    if (_includeChildren) MatchSize();
}

void BoxCollider2dMatchRectTransform::MatchSize() {
    if (!_bc2d) _bc2d = GetComponent<BoxCollider2D>();
    if (!_rt) _rt = GetComponent<RectTransform>();
    if (!_bc2d || !_rt) return;

    if (_includeChildren) {
        bounds = rect_transform_utility::CalculateRelativeRectTransformBounds(GetTransform());
    } else {
        bounds = CalculateRelativeRectTransformBounds(GetTransform(), GetTransform());
    }
    Vector3 size = bounds.Size();
    _size = {size.x, size.y};
    _bc2d->size = _size + _margin;
    _bc2d->offset = {bounds.center.x, bounds.center.y};
}

Bounds BoxCollider2dMatchRectTransform::CalculateRelativeRectTransformBounds(
    const Transform& root, const Transform& child) {
    const auto* rect = child.GetGameObject().GetComponent<RectTransform>();
    if (!rect) return Bounds();

    constexpr float LARGEST = std::numeric_limits<float>::max();
    Vector3 min{LARGEST, LARGEST, LARGEST};
    Vector3 max{-LARGEST, -LARGEST, -LARGEST};
    Matrix4x4 worldToLocal = root.WorldToLocalMatrix();
    rect->GetWorldCorners(s_Corners);
    for (Vector3 corner : s_Corners) {
        Vector3 local = worldToLocal.MultiplyPoint(corner);
        min = {std::min(min.x, local.x), std::min(min.y, local.y), std::min(min.z, local.z)};
        max = {std::max(max.x, local.x), std::max(max.y, local.y), std::max(max.z, local.z)};
    }
    Bounds result(min, Vector3::Zero());
    result.Encapsulate(max);
    return result;
}

}  // namespace tether
