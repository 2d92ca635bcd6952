#include "ui/BoxCollider2dMatchRectTransform.h"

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
    // Only the child's own rectangle, unlike the utility, which adds its descendants.
    const auto* rect = child.GetGameObject().GetComponent<RectTransform>();
    if (!rect) return Bounds();
    const RectTransform* rects[] = {rect};
    return rect_transform_utility::CalculateRelativeBounds(root, rects, s_Corners);
}

}  // namespace tether
