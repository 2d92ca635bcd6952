/*
 * Fits a 2D box collider to rectangles measured in the object's local space; MatchSize alone
 * writes to the collider. Start, dimension changes and the two setters call it directly, while
 * Update does so just in include-children mode, after a depth-first walk has compared the subtree
 * with the records in _seen. The walk overwrites the records as it compares, so each change is
 * reported once.
 */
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
    // Descendants move without telling this object, so the subtree is compared with the last
    // fit; a fit without its collider or rectangle retries every frame, as the parts may come.
    if (!_includeChildren) return;
    if (SubtreeChanged() || !_bc2d || !_rt) MatchSize();
}

bool BoxCollider2dMatchRectTransform::SubtreeChanged() {
    std::size_t index = 0;
    bool changed = false;
    See(GetTransform(), index, changed);
    // See overwrites or appends records but never removes one, so a surplus here means that the
    // walk got shorter. With five records and three objects visited, the last two are dropped and
    // a new fit is due.
    if (index != _seen.size()) {
        _seen.resize(index);
        changed = true;
    }
    return changed;
}

void BoxCollider2dMatchRectTransform::See(const Transform& transform, std::size_t& index,
                                          bool& changed) {
    GameObject& object = transform.GetGameObject();
    auto* rect = object.GetComponent<RectTransform>();
    Seen now{&object, transform.Version(), rect, rect ? rect->Version() : 0,
             object.ActiveInHierarchy()};
    if (index == _seen.size()) {
        _seen.push_back(now);
        changed = true;
    } else {
        // Records are matched by their place in the walk, so a child inserted early shifts the
        // later ones, and they are all rewritten in this one pass.
        Seen& before = _seen[index];
        if (before.object != &object || before.transformVersion != now.transformVersion ||
            before.rect != rect || before.rectVersion != now.rectVersion ||
            before.active != now.active) {
            before = now;
            changed = true;
        }
    }
    ++index;
    // The fit leaves out inactive objects and everything below them.
    if (!now.active) return;
    for (const Transform* child : transform.Children()) See(*child, index, changed);
}

void BoxCollider2dMatchRectTransform::MatchSize() {
    if (!_bc2d) _bc2d = GetComponent<BoxCollider2D>();
    if (!_rt) _rt = GetComponent<RectTransform>();
    // Without either part nothing is written, so bounds and _size keep the values of the last fit.
    if (!_bc2d || !_rt) return;

    if (_includeChildren) {
        bounds = rect_transform_utility::CalculateRelativeRectTransformBounds(GetTransform());
    } else {
        bounds = CalculateRelativeRectTransformBounds(GetTransform(), GetTransform());
    }
    Vector3 size = bounds.Size();
    _size = {size.x, size.y};
    // The margin is a total, not a border per side: the offset stays at the centre, so a width of
    // 100 with a margin of 10 gives 110, 5 more on each side.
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
