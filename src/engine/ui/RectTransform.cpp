/*
 * Computes rectangles from anchors, pivot and size delta, relative to the parent's rectangle. Only
 * the local position is stored in the transform; sizes and anchored positions are derived on each
 * request. The setters go through Modify, which repositions descendants and notifies listeners
 * after a change.
 */
#include <vector>

#include "platform/Ui.h"

namespace tether {

namespace {

// The point in the parent's rectangle that the anchors and pivot refer to, in the parent's
// local space; the parent's origin when it has no rectangle.
Vector2 AnchorReference(const RectTransform* parent, Vector2 anchorMin, Vector2 anchorMax,
                        Vector2 pivot) {
    if (!parent) return Vector2::Zero();
    Rect parentRect = parent->GetRect();
    Vector2 min = parentRect.Min() + Vector2::Scale(parentRect.Size(), anchorMin);
    Vector2 max = parentRect.Min() + Vector2::Scale(parentRect.Size(), anchorMax);
    // Blends per axis: with a parent spanning -50 to 50, anchors 0 and 1 and pivot 0.25, x is -25.
    return Vector2::Lerp(min, max, pivot);
}

}  // namespace

// Looks at the immediate parent only; a plain transform in between cuts the link to rectangles
// further up.
RectTransform* RectTransform::ParentRect() const {
    Transform* parent = GetTransform().Parent();
    return parent ? parent->GetGameObject().GetComponent<RectTransform>() : nullptr;
}

// The anchors' span takes its share of the parent's size, and the size delta is added. With a
// parent 100 wide, anchors 0 and 1 and a delta of -20, the width is 80; pivot 0.5 then puts x at
// -40, as the pivot is the local origin. The parent's size is worked out recursively.
Rect RectTransform::GetRect() const {
    Vector2 size = _sizeDelta;
    if (const RectTransform* parent = ParentRect()) {
        size = size + Vector2::Scale(parent->GetRect().Size(), _anchorMax - _anchorMin);
    }
    return {-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchoredPosition() const {
    Vector3 local = GetTransform().LocalPosition();
    Vector2 reference = AnchorReference(ParentRect(), _anchorMin, _anchorMax, _pivot);
    return {local.x - reference.x, local.y - reference.y};
}

void RectTransform::SetAnchoredPosition(Vector2 position) {
    Vector2 reference = AnchorReference(ParentRect(), _anchorMin, _anchorMax, _pivot);
    Vector3 local = GetTransform().LocalPosition();
    // Depth is kept; anchored positions cover only x and y.
    Vector3 wanted{reference.x + position.x, reference.y + position.y, local.z};
    if (wanted == local) return;
    GetTransform().SetLocalPosition(wanted);
}

void RectTransform::SetAnchorMin(Vector2 anchor) {
    // An unchanged value skips Modify and so its walk over the whole subtree.
    if (anchor == _anchorMin) return;
    Modify([&] { _anchorMin = anchor; });
}

void RectTransform::SetAnchorMax(Vector2 anchor) {
    if (anchor == _anchorMax) return;
    Modify([&] { _anchorMax = anchor; });
}

void RectTransform::SetPivot(Vector2 pivot) {
    if (pivot == _pivot) return;
    Modify([&] { _pivot = pivot; });
}

void RectTransform::SetSizeDelta(Vector2 sizeDelta) {
    if (sizeDelta == _sizeDelta) return;
    Modify([&] { _sizeDelta = sizeDelta; });
}

void RectTransform::GetLocalCorners(Vector3 (&corners)[4]) const {
    Rect rect = GetRect();
    Vector2 min = rect.Min();
    Vector2 max = rect.Max();
    // The corners run round the rectangle from its minimum, so neighbours in the array share an
    // edge.
    corners[0] = {min.x, min.y, 0.0f};
    corners[1] = {min.x, max.y, 0.0f};
    corners[2] = {max.x, max.y, 0.0f};
    corners[3] = {max.x, min.y, 0.0f};
}

void RectTransform::GetWorldCorners(Vector3 (&corners)[4]) const {
    GetLocalCorners(corners);
    Matrix4x4 localToWorld = GetTransform().LocalToWorldMatrix();
    for (Vector3& corner : corners) corner = localToWorld.MultiplyPoint(corner);
}

void RectTransform::CaptureSubtree(std::vector<Snapshot>& out) {
    // Adding this rectangle before its children gives Modify its parent-first order.
    out.push_back({this, AnchoredPosition(), GetRect()});
    for (Transform* child : GetTransform().Children()) {
        if (auto* childRect = child->GetGameObject().GetComponent<RectTransform>()) {
            childRect->CaptureSubtree(out);
        }
    }
}

// Applies a change to this rectangle, then lets every descendant keep its anchored position
// (parents before children, so each sees its parent's final rectangle) and tells each
// rectangle whose size or pivot moved.
template <class Change>
void RectTransform::Modify(Change change) {
    std::vector<Snapshot> snapshots;
    // Must come before the change: anchored positions are derived from the parent's rectangle, so
    // afterwards the old ones could no longer be read.
    CaptureSubtree(snapshots);
    change();
    ++_version;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        Snapshot& snapshot = snapshots[i];
        // Index 0 is the changed rectangle itself. It keeps its local position, so its own
        // anchored position may shift.
        if (i > 0) snapshot.rect->SetAnchoredPosition(snapshot.anchoredPosition);
        // The rectangle's x and y depend on the pivot, so a pivot change is noticed even at equal
        // size.
        if (snapshot.rect->GetRect() != snapshot.before) snapshot.rect->NotifyDimensionsChanged();
    }
}

void RectTransform::NotifyDimensionsChanged() {
    // Copied first: a listener may add components to the object.
    std::vector<Component*> components;
    for (const auto& component : GetGameObject().Components())
        components.push_back(component.get());
    for (Component* component : components) {
        auto* listener = dynamic_cast<IRectTransformDimensionsListener*>(component);
        if (!listener) continue;
        if (auto* behaviour = dynamic_cast<Behaviour*>(component)) {
            // A listener that is no Behaviour has no enabled state, so the object's active state
            // decides instead.
            if (!behaviour->IsActiveAndEnabled()) continue;
        } else if (!GetGameObject().ActiveInHierarchy()) {
            continue;
        }
        listener->OnRectTransformDimensionsChange();
    }
}

}  // namespace tether
