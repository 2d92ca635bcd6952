/*
 * Finds the control that navigation reaches from this one in a given direction. The four
 * directional methods look at the navigation mode first: explicit links are returned as they
 * stand, a mode that permits the axis starts a search of the world, and other modes give null. The
 * search measures from the edge of this control's rectangle to the centres of the others.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Ui.h"
#include "platform/UiEvents.h"
#include "platform/World.h"

namespace tether {

namespace {

// The point where a ray from the rectangle's centre along direction leaves the rectangle,
// in local space; the origin for an object without a rectangle.
Vector3 PointOnRectEdge(const RectTransform* rect, Vector2 direction) {
    if (!rect) return Vector3::Zero();
    Rect r = rect->GetRect();
    float longest = std::max(std::fabs(direction.x), std::fabs(direction.y));
    // The longer component becomes 1, so half the size reaches the edge on that axis: a 100 by 40
    // rectangle and direction (0.5, 0.25) give (1, 0.5), an offset of (50, 10). A zero direction
    // stays at the centre.
    if (longest > 0.0f) direction = {direction.x / longest, direction.y / longest};
    Vector2 point = r.Center() + Vector2::Scale(r.Size(), direction * 0.5f);
    return {point.x, point.y, 0.0f};
}

// None and Explicit fall through to false on both axes; the callers deal with Explicit before they
// ask.
bool Allows(NavigationMode mode, bool vertical) {
    if (mode == NavigationMode::Automatic) return true;
    return vertical ? mode == NavigationMode::Vertical : mode == NavigationMode::Horizontal;
}

}  // namespace

Selectable* Selectable::FindSelectable(Vector3 worldDirection) const {
    Vector3 direction = worldDirection.Normalized();
    const Transform& transform = GetTransform();
    // The rectangle is in local space, so the direction is turned back by the control's rotation
    // before the edge point is taken.
    Vector3 localDirection = Quaternion::Inverse(transform.Rotation()) * direction;
    Vector3 from = transform.TransformPoint(
        PointOnRectEdge(GetComponent<RectTransform>(), {localDirection.x, localDirection.y}));

    Selectable* best = nullptr;
    float bestScore = -std::numeric_limits<float>::infinity();
    for (Selectable* candidate : GetWorld().FindObjectsOfType<Selectable>()) {
        if (candidate == this || !candidate->IsActiveAndEnabled()) continue;
        if (!candidate->IsInteractable() || candidate->navigation.mode == NavigationMode::None)
            continue;
        const auto* rect = candidate->GetComponent<RectTransform>();
        Vector2 center = rect ? rect->GetRect().Center() : Vector2::Zero();
        Vector3 toCandidate =
            candidate->GetTransform().TransformPoint({center.x, center.y, 0.0f}) - from;
        float along = Vector3::Dot(direction, toCandidate);
        // Drops candidates behind or exactly sideways, and also one at the starting point itself,
        // which would make the division below 0 by 0.
        if (along <= 0.0f) continue;
        // Favours candidates straight ahead and near.
        float score = along / toCandidate.SqrMagnitude();
        // The score is the cosine of the angle over the distance: 100 units straight ahead gives
        // 100 / 10000 = 0.01, while (100, 100) off gives 100 / 20000 = 0.005. On a tie the first
        // one found stays.
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

Selectable* Selectable::FindSelectableOnUp() const {
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnUp.Get();
    // The direction follows the control's own rotation, so up on a turned control is not the
    // world's up.
    return Allows(navigation.mode, true) ? FindSelectable(GetTransform().Rotation() * Vector3::Up())
                                         : nullptr;
}

Selectable* Selectable::FindSelectableOnDown() const {
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnDown.Get();
    return Allows(navigation.mode, true)
               ? FindSelectable(GetTransform().Rotation() * -Vector3::Up())
               : nullptr;
}

Selectable* Selectable::FindSelectableOnLeft() const {
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnLeft.Get();
    return Allows(navigation.mode, false)
               ? FindSelectable(GetTransform().Rotation() * -Vector3::Right())
               : nullptr;
}

Selectable* Selectable::FindSelectableOnRight() const {
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnRight.Get();
    return Allows(navigation.mode, false)
               ? FindSelectable(GetTransform().Rotation() * Vector3::Right())
               : nullptr;
}

void Selectable::OnSelect(BaseEventData*) {
    _selected = true;
}

void Selectable::OnDeselect(BaseEventData*) {
    _selected = false;
}

}  // namespace tether
